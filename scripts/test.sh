#!/usr/bin/env bash
# Sets everything up on a Debian machine, builds one preset and runs every test.
# Usage: scripts/test.sh [preset]   (default: release; "asan" runs under the sanitizers)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}
"$root/scripts/setup.sh" "$preset"

# A comma-decimal locale, so the locale-free formatting tests have something to prove against.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: de_DE.UTF-8 could not be generated; those cases skip"
fi

# Headless defaults: telemetry in test mode, no audio device, no display.
export OWKT_TEST_MODE=1
export SDL_AUDIODRIVER=dummy
export SDL_VIDEODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY
export LIBGL_ALWAYS_SOFTWARE=1
# The leak checker's stop-the-world tracer can crash at exit while it walks the dynamic TLS of threads
# that Mesa's dlopen'ed driver is tearing down ("Tracer caught signal 11", no leak report); not
# following __tls_get_addr avoids that walk.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# The loopback-only services the network tests use (Avahi on lo, PostgreSQL on 127.0.0.1), unless the
# caller (.ci/run) already started them; stopped again when this script ends.
if [ -z "${GLOAMHOLD_TEST_SERVICES:-}" ]; then
  services=$(mktemp -d)
  trap 'bash "$root/scripts/services.sh" stop "$services"; rm -rf "$services"' EXIT
  bash "$root/scripts/services.sh" start "$services"
  set -a
  . "$services/env"
  set +a
fi

# Every core: the heavy cases say how many cores they keep busy (ctest PROCESSORS), so -j is
# the machine's whole budget, not a count of processes.
ctest --preset "$preset" -j "$(nproc)"
