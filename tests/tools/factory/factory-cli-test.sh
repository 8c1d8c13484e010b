#!/bin/sh
# Usage: factory-cli-test.sh CASE FACTORY [SIMCORE_TESTS]
set -u
case_name=$1
factory=$2
simcore_tests=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Runs the factory, keeping its output and exit status.
run() {
  "$factory" "$@" >"$work/out" 2>&1
  status=$?
  cat "$work/out"
}

case $case_name in
  HeroShowcaseWritesTheProof)
    png=$GLOAM_TEST_ARTIFACTS_DIR/factory_hero_showcase_1600x900.png
    rm -f "$png"
    run hero-showcase "$png"
    [ $status -eq 0 ] || fail "exit status $status"
    grep -q "wrote $png" "$work/out" || fail "no progress line for the written proof"
    [ "$(grep -c ' grounded$' "$work/out")" -eq 6 ] || fail "six grounded kits were not listed"
    [ -s "$png" ] || fail "no PNG"
    ;;
  HeroShowcaseFailsWhenThePngCannotBeWritten)
    echo "a file" >"$work/occupied"
    run hero-showcase "$work/occupied/proof.png"
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    grep -q "could not be written" "$work/out" || fail "the error was not printed"
    [ ! -e "$work/occupied/proof.png" ] || fail "a proof appeared"
    ;;
  SteamDeckWritesFourTitles)
    run steam-deck "$work/dist"
    [ $status -eq 0 ] || fail "exit status $status"
    for t in Lumen_Skerry Ostrin_Weir Pell_Orrery Tovrick_Murkfall; do
      [ "$(ls "$work/dist/$t" | wc -l)" -eq 7 ] || fail "$t does not hold seven files"
      spirv-val "$work/dist/$t/vornhollow_pbr_vulkan13.spv" || fail "$t: spirv-val refused the module"
    done
    [ -f "$work/dist/build_steam_all_4_titles.sh" ] || fail "no build driver"
    # Into a place that cannot be a folder: the file system's error, exit status 1.
    run steam-deck "$work/dist/build_steam_all_4_titles.sh/x"
    [ $status -eq 1 ] || fail "exit status $status for an impossible folder"
    grep -q "gloamhold-factory: steam-deck: " "$work/out" || fail "the error was not printed"
    ;;
  SteamDeckDriverRunsFromACopyOfTheFactory)
    mkdir -p "$work/opt/gloamhold"
    cp "$factory" "$simcore_tests" "$work/opt/gloamhold/"
    copy=$work/opt/gloamhold/$(basename "$factory")
    "$copy" steam-deck "$work/dist" >"$work/out" 2>&1
    status=$?
    cat "$work/out"
    [ $status -eq 0 ] || fail "exit status $status"
    driver=$work/dist/build_steam_all_4_titles.sh
    grep -q "$work/opt/gloamhold/test_simcore" "$driver" || fail "the driver does not run the copy's sim-core tests"
    build_tree=$(cd "$(dirname "$factory")/../.." && pwd)
    ! grep -q "$build_tree" "$driver" || fail "the driver names the build tree"
    # The build tree out of reach, as on another machine: only the copy is there.
    (cd "$work/dist" && PATH=/usr/bin:/bin bash build_steam_all_4_titles.sh) >"$work/driver" 2>&1
    status=$?
    cat "$work/driver"
    [ $status -eq 0 ] || fail "the driver exited with $status"
    grep -q "3. Ready for Valve steamcmd" "$work/driver" || fail "the driver did not finish"
    # Both paths chosen on the command line; the compiler stand-in writes the file named after -o.
    mkdir -p "$work/my tools"
    printf '#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done\necho compiled > "$out"\n' \
      >"$work/my tools/slang"
    chmod +x "$work/my tools/slang"
    (cd "$work" && "$copy" steam-deck dist2 --sim-core-tests opt/gloamhold/test_simcore \
      --shader-compiler "$work/my tools/slang") >"$work/out" 2>&1 || fail "steam-deck with options failed"
    (cd "$work/dist2" && bash build_steam_all_4_titles.sh) >"$work/driver" 2>&1 || fail "the driver with options failed"
    [ "$(cat "$work/dist2/Pell_Orrery/vornhollow_pbr_rhi.spv")" = compiled ] || fail "the chosen compiler did not run"
    run steam-deck "$work/dist3" --sim-core-tests
    [ $status -eq 2 ] || fail "exit status $status for an option without its value"
    ;;
  SteamExportWritesTheBundle)
    run steam-export "$work/game"
    [ $status -eq 0 ] || fail "exit status $status"
    grep -q '^project(GLOAMHOLD_SteamRHI LANGUAGES CXX)$' "$work/game/CMakeLists.txt" || fail "not the game's title"
    [ "$(cat "$work/game/steam_appid.txt")" = 480 ] || fail "not the placeholder app id"
    run steam-export "$work/other" --title "Pell Orrery" --app-id 48003
    [ $status -eq 0 ] || fail "exit status $status"
    grep -q '^project(PellOrrery_SteamRHI LANGUAGES CXX)$' "$work/other/CMakeLists.txt" || fail "title not used"
    run steam-export "$work/bad" --app-id 12x
    [ $status -eq 1 ] || fail "exit status $status for a bad app id"
    ;;
  UnknownSubcommandIsAUsageError)
    run no-such-thing
    [ $status -eq 2 ] || fail "exit status $status"
    grep -q "hero-showcase PNG" "$work/out" || fail "the subcommands were not listed"
    run hero-showcase
    [ $status -eq 2 ] || fail "exit status $status for a missing argument"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
