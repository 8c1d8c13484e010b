#!/usr/bin/env bash
# Installs the missing Debian packages, then configures and builds one preset.
# Usage: scripts/setup.sh [preset]   (default: release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}

mapfile -t wanted < <(grep -v '^\s*#' "$root/deps/debian-packages.txt" | sed '/^\s*$/d')
# A package counts as present when an installed package provides it too (an npm that comes with
# another vendor's nodejs conflicts with Debian's own npm).
mapfile -t provided < <(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && continue
  printf '%s\n' "${provided[@]}" | grep -qxF "$pkg" && continue
  missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The facecam's person-segmentation models: the npm package, unpacked into a cache outside the
# tree, and only files whose SHA-256 matches are kept. The build copies them into the game's
# resources; without them (no registry reachable) the game falls back to the classical segmenter.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/gloamhold"
models="$cache/selfie-segmentation"
model_package="@mediapipe/selfie_segmentation@0.1.1675465747"
model_digests=(
  "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27  selfie_segmentation.tflite"
  "4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894  selfie_segmentation_landscape.tflite"
)
if ! (cd "$models" 2>/dev/null && printf '%s\n' "${model_digests[@]}" | sha256sum --check --status); then
  mkdir -p "$cache/npm" "$models"
  unpacked=$(mktemp -d)
  if tarball=$(cd "$cache/npm" && npm pack --silent "$model_package" 2>/dev/null | tail -n 1) && [ -n "$tarball" ] &&
    tar -xzf "$cache/npm/$tarball" -C "$unpacked" package/selfie_segmentation.tflite \
      package/selfie_segmentation_landscape.tflite &&
    (cd "$unpacked/package" && printf '%s\n' "${model_digests[@]}" | sha256sum --check --status); then
    install -m 0644 "$unpacked/package/"*.tflite "$models/"
  else
    echo "warning: could not fetch $model_package with matching digests; the facecam uses the classical segmenter" >&2
  fi
  rm -rf "$unpacked"
fi

cmake --preset "$preset" -S "$root" >/dev/null
cmake --build --preset "$preset"
