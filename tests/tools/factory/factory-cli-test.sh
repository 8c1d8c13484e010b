#!/bin/sh
# Usage: factory-cli-test.sh CASE FACTORY
set -u
case_name=$1
factory=$2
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
