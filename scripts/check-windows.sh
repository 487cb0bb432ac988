#!/usr/bin/env bash
# Compiles every source that is not Linux-only for Windows with mingw-w64, so a
# Windows break shows here and not at the first MSVC build:
#   - the platform layer (src/platform, *_win.cpp and *_common.cpp) and the upload
#     server's network part (src/core/upload/net): plain C++17, compiled to objects
#     without any Qt header on the path, so Qt cannot creep into them;
#   - every other .cpp of src, cli and app (all but *_linux.cpp): syntax-checked
#     (-fsyntax-only) against Debian's Qt 6, poppler-qt6, zint, Boost,
#     nlohmann-json and OpenSSL headers with the project's warnings as errors.
# Nothing is linked: the Windows libraries are not on this machine. The files are
# compiled in parallel, one compiler a core.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
# The program runs threads of its own (std::thread, std::mutex): the POSIX thread model.
CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || { echo "check-windows: $CXX missing (scripts/install-deps.sh installs it)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Only the header libraries the sources use, not the whole /usr/include (where
# Linux system headers would shadow mingw's).
mkdir -p "$out/include" "$out/qt"
for lib in boost nlohmann openssl; do
  [ -d "/usr/include/$lib" ] || { echo "check-windows: /usr/include/$lib missing (scripts/install-deps.sh installs it)"; exit 1; }
  ln -s "/usr/include/$lib" "$out/include/$lib"
done
[ -f /usr/include/zint.h ] || { echo "check-windows: /usr/include/zint.h missing (libzint-dev)"; exit 1; }
ln -s /usr/include/zint.h "$out/qt/zint.h"
QT_INCLUDE=/usr/include/x86_64-linux-gnu/qt6
POPPLER_INCLUDE=/usr/include/poppler/qt6
for d in "$QT_INCLUDE/QtCore" "$POPPLER_INCLUDE"; do
  [ -d "$d" ] || { echo "check-windows: $d missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# OpenSSL's headers are the same on every system but for its configuration
# header, which Debian keeps per architecture. Windows x64 is LLP64: a 64-bit
# BN_ULONG is "unsigned long long" there (SIXTY_FOUR_BIT), not "unsigned long"
# (SIXTY_FOUR_BIT_LONG) as on Linux; the rest of the configuration applies.
ssl_conf=/usr/include/x86_64-linux-gnu/openssl/configuration.h
[ -f "$ssl_conf" ] || { echo "check-windows: $ssl_conf missing (scripts/install-deps.sh installs libssl-dev)"; exit 1; }
mkdir -p "$out/include-arch/openssl"
sed -e 's/# *define SIXTY_FOUR_BIT_LONG/#  undef SIXTY_FOUR_BIT_LONG/' -e 's/# *undef SIXTY_FOUR_BIT$/#  define SIXTY_FOUR_BIT/' \
  "$ssl_conf" >"$out/include-arch/openssl/configuration.h"
cp /usr/include/x86_64-linux-gnu/openssl/opensslconf.h "$out/include-arch/openssl/"

# The headers the build generates from templates: their @VARIABLES@ stand inside
# string literals, so the templates themselves compile.
mkdir -p "$out/generated/utils"
cp src/utils/version.h.in "$out/generated/utils/version.h"
cp src/utils/maker.h.in "$out/generated/utils/maker.h"

COMMON=(-std=c++17 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -Isrc
        -isystem "$out/include" -isystem "$out/include-arch")
QT_FLAGS=(-I"$out/generated" -I. -isystem "$out/qt" -isystem "$QT_INCLUDE" -isystem "$POPPLER_INCLUDE"
          -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_SVG_LIB -DQT_PRINTSUPPORT_LIB -DQT_NETWORK_LIB
          -DQT_TESTLIB_LIB -DQT_NO_DEBUG)
for m in QtCore QtGui QtWidgets QtSvg QtPrintSupport QtNetwork QtTest; do
  QT_FLAGS+=(-isystem "$QT_INCLUDE/$m")
done

# One line a file: the kind of check, then the source.
list="$out/sources"
{
  for src in src/platform/*_win.cpp src/platform/*_common.cpp src/core/upload/net/*.cpp; do
    [ -e "$src" ] && echo "plain $src"
  done
  find src cli app -name '*.cpp' ! -name '*_linux.cpp' ! -name '*_win.cpp' ! -name '*_common.cpp' \
    ! -path 'src/platform/*' ! -path 'src/core/upload/net/*' | sort | sed 's/^/qt /'
} >"$list"

compile_one() {
  local kind=$1 src=$2 log
  log="$out/log/$(echo "$src" | tr '/' '_').log"
  if [ "$kind" = plain ]; then
    "$CXX" "${COMMON[@]}" -c "$src" -o "$out/obj/$(echo "$src" | tr '/' '_').o" >"$log" 2>&1
  else
    "$CXX" "${COMMON[@]}" "${QT_FLAGS[@]}" -fsyntax-only "$src" >"$log" 2>&1
  fi || { echo "FAILED $src"; cat "$log"; return 1; }
}
export -f compile_one
export CXX out
mkdir -p "$out/log" "$out/obj"
# Arrays do not cross into the child shells: pass them as one quoted string each.
export COMMON_Q QT_FLAGS_Q
COMMON_Q=$(printf '%q ' "${COMMON[@]}")
QT_FLAGS_Q=$(printf '%q ' "${QT_FLAGS[@]}")
status=0
xargs -P "$(nproc)" -L 1 bash -c 'eval "COMMON=($COMMON_Q)"; eval "QT_FLAGS=($QT_FLAGS_Q)"; compile_one "$0" "$1"' <"$list" || status=1

count=$(wc -l <"$list")
if [ $status -eq 0 ]; then
  echo "check-windows: all $count sources that are not Linux-only compile for Windows ($(( $(date +%s) - start )) s)"
else
  echo "check-windows: some of the $count sources do not compile for Windows (see FAILED above)"
fi
exit $status
