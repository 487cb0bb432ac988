#!/usr/bin/env bash
# Compiles the Windows side with mingw-w64, so that it at least builds: the
# platform layer and the upload server's network part (src/core/upload/net), which
# are plain C++17 without Qt. The network part is compiled against Debian's
# Boost, nlohmann-json and OpenSSL headers (HTTPS); nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++
# The network part runs a thread of its own: std::thread needs the POSIX thread model.
CXX_THREADS=x86_64-w64-mingw32-g++-posix
for c in "$CXX" "$CXX_THREADS"; do
  command -v "$c" >/dev/null || { echo "check-windows: $c missing (scripts/install-deps.sh installs it)"; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Only the header libraries the network part uses, not the whole /usr/include.
mkdir -p "$out/include"
for lib in boost nlohmann openssl; do
  [ -d "/usr/include/$lib" ] || { echo "check-windows: /usr/include/$lib missing (scripts/install-deps.sh installs it)"; exit 1; }
  ln -s "/usr/include/$lib" "$out/include/$lib"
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
FLAGS=(-std=c++17 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -Isrc)
status=0
for src in src/platform/*_win.cpp src/platform/*_common.cpp; do
  [ -e "$src" ] || continue
  "$CXX" "${FLAGS[@]}" -c "$src" -o "$out/$(basename "$src").o" || status=1
done
for src in src/core/upload/net/*.cpp; do
  "$CXX_THREADS" "${FLAGS[@]}" -isystem "$out/include" -isystem "$out/include-arch" -c "$src" -o "$out/upload_$(basename "$src").o" || status=1
done
if [ $status -eq 0 ]; then echo "check-windows: all Windows platform and upload server sources compile"; fi
exit $status
