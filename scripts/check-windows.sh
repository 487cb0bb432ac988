#!/usr/bin/env bash
# Compiles the Windows implementation of the platform layer with mingw-w64, so
# that the Windows side at least builds. Needs no Qt: the layer is plain C++17.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null || { echo "check-windows: $CXX missing (scripts/install-deps.sh installs it)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for src in src/platform/*_win.cpp src/platform/*_common.cpp; do
  [ -e "$src" ] || continue
  if ! "$CXX" -std=c++17 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -Isrc -c "$src" -o "$out/$(basename "$src").o"; then
    status=1
  fi
done
if [ $status -eq 0 ]; then echo "check-windows: all Windows platform sources compile"; fi
exit $status
