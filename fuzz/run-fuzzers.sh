#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target (an executable named fuzz_*) under
# build/fuzz for a bounded time. Fails when any target crashes, leaks, or reports to a sanitizer.
#
# For a target fuzz_NAME built from fuzz/MODULE, the corpus starts from whatever exists of:
#   fuzz/MODULE/seeds, fuzz/MODULE/seeds/NAME, fuzz/MODULE/corpus/NAME   (seed folders, read only)
#   seeds_NAME FOLDER     (an executable beside the target that writes generated seeds)
#   fuzz/MODULE/seed-dirs.txt   (more read-only folders, one per line, relative to the repository)
# and fuzz/MODULE/NAME.dict is passed as the dictionary. New inputs go to a temporary folder.
# Crash reproducers are kept in build/fuzz/artifacts/fuzz_NAME/.
#
# The targets run side by side, one per two cores. FUZZ_SECONDS overrides the time per target (30);
# FUZZ_BUILD_DIR builds the fuzz preset into another folder than build/fuzz.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-30}"

build="${FUZZ_BUILD_DIR:-build/fuzz}"
if [ "$build" = build/fuzz ]; then
  cmake --preset fuzz
  cmake --build --preset fuzz
else
  cmake --preset fuzz -B "$build"
  cmake --build "$build"
fi

# Sanitizer findings must stop the run rather than scroll by.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mapfile -t targets < <(find "$build" -type f -name 'fuzz_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets found under $build" >&2
  exit 1
fi

failed=()
parallel=$(($(nproc) / 2))
((parallel >= 1)) || parallel=1
for target in "${targets[@]}"; do
  target_name="$(basename "$target")"
  name="${target_name#fuzz_}"
  module="$(dirname "${target#"$build"/}")"  # the source folder, e.g. fuzz/compression

  corpus="$work/$target_name/corpus"
  generated="$work/$target_name/generated"
  mkdir -p "$corpus" "$generated"
  dirs=("$corpus")
  for seeds in "$module/seeds" "$module/seeds/$name" "$module/corpus/$name"; do
    if [ -d "$seeds" ]; then dirs+=("$seeds"); fi
  done
  seeder="$(dirname "$target")/seeds_$name"
  if [ -x "$seeder" ]; then
    "$seeder" "$generated"
    dirs+=("$generated")
  fi
  if [ -f "$module/seed-dirs.txt" ]; then
    while IFS= read -r extra || [ -n "$extra" ]; do
      if [ -n "$extra" ] && [ -d "$root/$extra" ]; then dirs+=("$root/$extra"); fi
    done < "$module/seed-dirs.txt"
  fi
  options=(-max_total_time="$seconds" -print_final_stats=1)
  if [ -f "$module/$name.dict" ]; then options+=(-dict="$module/$name.dict"); fi
  artifacts="$build/artifacts/$target_name"
  mkdir -p "$artifacts"
  options+=(-artifact_prefix="$artifacts/")

  echo "== $target_name for ${seconds}s (corpus: ${dirs[*]})"
  # Each target is one process on one core: they run side by side, half the cores at a time.
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  (
    if "$target" "${options[@]}" "${dirs[@]}" > "$work/$target_name/log" 2>&1; then
      echo passed > "$work/$target_name/verdict"
    else
      echo failed > "$work/$target_name/verdict"
    fi
  ) &
done
wait

for target in "${targets[@]}"; do
  target_name="$(basename "$target")"
  if [ "$(cat "$work/$target_name/verdict" 2>/dev/null)" = passed ]; then
    echo "== $target_name"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target_name/log" || true
  else
    echo "FAILED: $target_name (reproducers in $build/artifacts/$target_name)"
    tail -n 80 "$work/$target_name/log"
    failed+=("$target_name")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#targets[@]} fuzz targets ran clean"
