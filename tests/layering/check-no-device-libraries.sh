#!/bin/sh
# Fails when any of the given binaries loads SDL, OpenGL/EGL, Cairo/Pango, FFmpeg or curl.
status=0
for binary in "$@"; do
  found=$(ldd "$binary" | grep -E 'lib(SDL2|GL|EGL|epoxy|cairo|pango|av(codec|format|util)|sw(scale|resample)|curl)[.-]' || true)
  if [ -n "$found" ]; then
    echo "$binary loads device libraries:"
    echo "$found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$# binaries load no device library"
exit "$status"
