#!/usr/bin/env bash
# Sets everything up on a Debian machine, builds the release preset and starts the game.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" release
exec "$root/build/release/src/app/gloamhold" "$@"
