#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the normal build and its tests (CTest),
#   2. as root: the Debian package built from that build, checked with lintian,
#      installed, run as the print-box service, removed and purged (SKIP_PACKAGE=1 skips it),
#   3. the same tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   4. a compile check with mingw-w64 of every source that is not Linux-only.
# Tests start their own throwaway cupsd and use private data folders.
#   SKIP_SANITIZE=1 skips step 2 (quicker local runs).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
scripts/install-deps.sh

export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

echo "== build and test =="
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_SANITIZE=OFF
ctest --test-dir build -j "$jobs" --timeout 600

# The Debian package: built from this tree, checked, installed, served, removed.
# It installs into the system, so it runs where that is allowed (CI, root).
if [ "$(id -u)" -eq 0 ] && [ "${SKIP_PACKAGE:-0}" != "1" ]; then
  echo "== Debian package =="
  scripts/test-package.sh build
fi

if [ "${SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== sanitizer build and test =="
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DORVELLA_SANITIZE=ON -DORVELLA_BUILD_BENCH=OFF
  ctest --test-dir build-asan -j "$jobs" --timeout 900
fi

echo "== Windows sources (mingw-w64 compile check) =="
scripts/check-windows.sh

echo "all tests passed in $(( $(date +%s) - start )) s"
