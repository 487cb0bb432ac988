#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Orvella needs to build, run and test.
# Safe to run again: apt only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libpoppler-qt6-dev libzint-dev libboost-dev nlohmann-json3-dev
  libcups2-dev cups-daemon cups-client libssl-dev
  fonts-liberation2 fonts-dejavu-core
  # Qt's own texts in Turkish (qtbase_tr.qm)
  qt6-translations-l10n
  # tests: PDF fixtures and tools, barcode decoding, real windows, HTTP client
  poppler-utils ghostscript groff qpdf libzbar-dev zbar-tools
  # tests: hostile PDFs compressed at test time
  zlib1g-dev
  xvfb xauth imagemagick x11-apps x11-utils curl
  # the HTTPS tests read the made certificate's fingerprint with the openssl tool
  openssl
  # a window manager for the real-window tests, and a window driver for the help page's screenshots
  openbox xdotool
  # a task bar that is also a tray host, for the tray and small-screen window tests
  trayer
  # tests run in a fixed locale and time zone (C.UTF-8, Europe/Istanbul)
  tzdata
  # speed figures and the Windows compile check
  libbenchmark-dev g++-mingw-w64-x86-64
  # the Debian package: dependency lines (dpkg-shlibdeps) and its check
  dpkg-dev lintian
  # the service unit's check (systemd-analyze verify)
  systemd
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
