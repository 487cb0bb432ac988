#!/usr/bin/env bash
# Installs what is missing, builds Orvella and starts the program.
# The default printer is the virtual PDF printer, so no hardware is needed:
# labels land as PDFs in ~/Documents/printed_labels.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target orvella orvella-cli -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting under a virtual X server (xvfb-run)"
  exec xvfb-run -a build/orvella "$@"
fi
exec build/orvella "$@"
