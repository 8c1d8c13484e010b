#!/bin/sh
# Fails when any of the given binaries loads SDL, OpenGL/EGL, Cairo/Pango, FFmpeg or curl.
# With "--only NAMES" first, only the named libraries count (an extended regex, e.g. "SDL2").
names='SDL2|GL|EGL|epoxy|cairo|pango|av(codec|format|util)|sw(scale|resample)|curl'
if [ "$1" = "--only" ]; then
  names=$2
  shift 2
fi
status=0
for binary in "$@"; do
  found=$(ldd "$binary" | grep -E "lib($names)[.-]" || true)
  if [ -n "$found" ]; then
    echo "$binary loads device libraries:"
    echo "$found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$# binaries load no device library of: $names"
exit "$status"
