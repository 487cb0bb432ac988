#!/usr/bin/env bash
# Builds the Debian package from a normal build tree, checks it with lintian,
# installs it, runs the print-box service's own command line (read from the
# installed unit) as the service user against the virtual printer, then removes
# and purges it and checks what stays behind.
#   scripts/test-package.sh [BUILD_DIR]        (root; changes the machine's packages)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${1:-build}"
fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
step() { echo "test-package: $*"; }

version=$(sed -n 's/^project(Orvella VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

step "building the package"
rm -f "$build"/orvella_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvella_"$version"_*.deb 2>/dev/null | head -1)
[ -f "$deb" ] || fail "no package built for version $version"

step "lintian $(basename "$deb")"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

if dpkg-query -W -f='${Status}' orvella 2>/dev/null | grep -q "ok installed"; then dpkg -P orvella >/dev/null; fi
rm -rf /var/lib/orvella

step "installing"
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
[ "$(orvella --version)" = "$version" ] || fail "orvella --version is not $version"
[ "$(orvella-cli --version)" = "$version" ] || fail "orvella-cli --version is not $version"
orvella-cli --help | grep -q "serve" || fail "orvella-cli does not list serve"
getent passwd orvella >/dev/null || fail "no service user"
[ "$(stat -c %U /var/lib/orvella)" = orvella ] || fail "/var/lib/orvella is not the service user's"
for home in /root /home/*; do
  [ -e "$home/.local/share/Orvella" ] && [ "$home/.local/share/Orvella" -nt "$deb" ] && fail "installing wrote into $home"
done

unit=/lib/systemd/system/orvella.service
[ -f "$unit" ] || fail "no unit installed"
user=$(sed -n 's/^User=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
mapfile -t unit_env < <(sed -n 's/^Environment=//p' "$unit")
data=$(sed -n 's/^Environment=ORVELLA_DATA_DIR=//p' "$unit")
[ "$user" = orvella ] && [ -n "$exec_start" ] && [ "$data" = /var/lib/orvella ] || fail "unexpected unit: $unit"

step "systemd-analyze verify $unit"
verify_log=$(mktemp)
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$unit" >"$verify_log" 2>&1 || { cat "$verify_log"; rm -f "$verify_log"; fail "systemd-analyze verify refuses the unit"; }
# Every warning is a fault too (an unknown or misspelt key is only warned about).
if grep -v -e '^$' "$verify_log" | grep -q .; then cat "$verify_log"; rm -f "$verify_log"; fail "systemd-analyze verify warns about the unit"; fi
rm -f "$verify_log"
for key in MemoryMax TasksMax PrivateTmp PrivateDevices RestrictAddressFamilies SystemCallFilter UMask \
           StartLimitIntervalSec StartLimitBurst RestartSec; do
  grep -q "^$key=" "$unit" || fail "the unit sets no $key"
done
[ "$(sed -n 's/^SystemCallFilter=//p' "$unit")" = "@system-service" ] || fail "the unit's system-call filter is not @system-service"
memory_max=$(sed -n 's/^MemoryMax=\([0-9]*\)M$/\1/p' "$unit")
[ -n "$memory_max" ] && [ "$memory_max" -ge 1024 ] || fail "MemoryMax leaves no room for the service and its 512 MiB reader"

# PDFs are read only by the reader, installed in the helper folder.
reader=/usr/libexec/orvella/orvella-pdf-reader
[ -x "$reader" ] || fail "no PDF reader at $reader"
ldd "$reader" | grep -q poppler || fail "the PDF reader does not link the PDF library"
for program in /usr/bin/orvella /usr/bin/orvella-cli; do
  ldd "$program" | grep -q poppler && fail "$program links the PDF library"
done

step "serving as $user: $exec_start"
log=$(mktemp)
# shellcheck disable=SC2086  # ExecStart is a command line
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i PATH=/usr/bin:/bin "${unit_env[@]}" $exec_start >"$log" 2>&1 &
pid=$!
cleanup() { kill -KILL "$pid" 2>/dev/null || true; rm -f "$log"; }
trap cleanup EXIT
watched="$data/PAYLASIM"
# Ready once the folder watcher says it runs.
for _ in $(seq 200); do grep -q "Klasör izleyici başlatıldı" "$log" && break; sleep 0.1; done
grep -q "Klasör izleyici başlatıldı" "$log" && [ -d "$watched" ] || { cat "$log"; fail "the service did not start watching $watched"; }
install -o "$user" -g "$user" -m 0644 tests/data/pdf/label_gs.pdf "$watched/paket_testi.pdf"
labels="$data/Documents/printed_labels"
for _ in $(seq 300); do
  ls "$labels"/*.pdf >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
ls "$labels"/*.pdf >/dev/null 2>&1 || { cat "$log"; fail "the dropped PDF was not printed"; }
kill -TERM "$pid"
wait "$pid" || { cat "$log"; fail "serve did not exit 0 on SIGTERM"; }
trap - EXIT
rm -f "$log"

step "removing"
dpkg -r orvella >/dev/null || fail "dpkg -r failed"
for f in /usr/bin/orvella /usr/bin/orvella-cli /usr/libexec/orvella "$unit" /usr/share/applications/orvella.desktop /usr/share/orvella; do
  [ -e "$f" ] && fail "$f left after removal"
done
[ -f "$data/config.json" ] || fail "removal deleted the service's data"
step "purging"
dpkg -P orvella >/dev/null || fail "dpkg -P failed"
[ -e "$data" ] && fail "purge left $data"
step "ok ($deb)"
