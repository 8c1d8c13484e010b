#!/usr/bin/env bash
# Runs `gloamhold-factory submission-pack` on the real game into a fresh folder, then checks the
# receipt it prints and the files it wrote, reading the trailer back with ffprobe (an independent
# reader). One screenshot and a few trailer frames are left among the test artifacts to look at.
# Usage: check-submission-pack.sh FACTORY ARTIFACTS_DIR
set -euo pipefail
factory=$1
artifacts=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-submission-pack: $*" >&2; exit 1; }

"$factory" submission-pack "$work/pack" | tee "$work/log"
receipt=$(sed -n 's/^submission-pack: receipt //p' "$work/log")
[ -n "$receipt" ] || fail "no receipt printed"
python3 - "$receipt" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
assert set(r) == {"screenshotsCount", "allOpaqueZeroAlpha", "allPhotorealPassed", "trailerWidth", "trailerHeight",
                  "trailerDurationSec", "trailerFPS", "trailerHasAudio", "trailerSizeBytes", "passed"}, r
assert r["passed"] is True, r
assert r["screenshotsCount"] == 8, r
PY

pack=$work/pack
python3 - "$pack/ASC_Metadata_4Lang.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1], encoding="utf-8"))
assert [r["localeCode"] for r in rows] == ["en-US", "es-MX", "hi", "pt-BR"], rows
PY
count=$(find "$pack/Screenshots" -name '*.png' | wc -l)
[ "$count" -eq 8 ] || fail "$count screenshots instead of 8"

trailer=$pack/Trailer/AppPreview_1080p60.mp4
probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of default=noprint_wrappers=1:nokey=1 "$trailer"; }
[ "$(probe v codec_name)" = h264 ] || fail "video codec is $(probe v codec_name)"
[ "$(probe v profile)" = High ] || fail "video profile is $(probe v profile)"
[ "$(probe v width)" = 1920 ] && [ "$(probe v height)" = 1080 ] || fail "video size is $(probe v width)x$(probe v height)"
[ "$(probe v r_frame_rate)" = 60/1 ] || fail "frame rate is $(probe v r_frame_rate)"
[ "$(probe a codec_name | wc -l)" -eq 1 ] || fail "not exactly one audio stream"
[ "$(probe a codec_name)" = aac ] && [ "$(probe a channels)" = 2 ] || fail "audio is $(probe a codec_name) x $(probe a channels)"
duration=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$trailer")
python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if 14.9 <= d <= 15.1 else 1)" "$duration" ||
  fail "duration is $duration s"

mkdir -p "$artifacts"
cp "$pack/Screenshots/Mac_Retina_01_Vistrel_2880x1800.png" "$artifacts/submission_pack_screenshot.png"
for t in 1 5 9 13; do
  ffmpeg -v error -y -ss "$t" -i "$trailer" -frames:v 1 "$artifacts/submission_pack_trailer_${t}s.png"
done
echo "check-submission-pack: passed"
