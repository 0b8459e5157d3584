#!/usr/bin/env bash
# Makes the Debian packages in build/ (or $KAVREL_BUILD_DIR), building first what is not
# built yet: kavrel_<version>_amd64.deb (the app) and kavrel-service_<version>_amd64.deb
# (the local service).
#   bash tools/package.sh            make them
#   bash tools/package.sh --install  and install the app (apt-get; sudo when not root)
#   bash tools/package.sh --check    and install both, run the installed copy from a folder
#                                    that holds no build (--version, a start to the first
#                                    frame, the sign-in to the home frame against the
#                                    installed service), then remove both again (CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD_DIR:-$root/build}
mode=${1:-}
case "$mode" in
  ""|--install|--check) ;;
  *) echo "usage: bash tools/package.sh [--install|--check]" >&2; exit 2 ;;
esac
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

# A configured build folder (the suite's, in CI) is reused as it is; the package
# target builds whatever is out of date first.
[ -f "$build/CMakeCache.txt" ] || "$root/tools/build.sh"
cmake --build "$build" -j"${KAVREL_JOBS:-$(nproc)}" --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_deb=$build/kavrel_${version}_amd64.deb
service_deb=$build/kavrel-service_${version}_amd64.deb
for deb in "$app_deb" "$service_deb"; do
  [ -s "$deb" ] || { echo "$deb was not made." >&2; exit 1; }
done

if [ "$mode" = --install ]; then
  $SUDO apt-get install -y -q --no-install-recommends "$app_deb"
  echo "Installed: start Kavrel from the desktop's menu or with \"kavrel\"; settings go in ~/.config/Kavrel/kavrel.ini."
  exit 0
fi
if [ "$mode" != --check ]; then
  printf 'Made %s\n     %s\n' "$app_deb" "$service_deb"
  exit 0
fi

# --check: the packages are removed afterwards, so a copy installed before is left alone.
for package in kavrel kavrel-service; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is installed already; the check removes what it installs: remove it first (apt-get remove $package)." >&2
    exit 1
  fi
done

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  $SUDO apt-get remove -y -q --purge kavrel kavrel-service >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

$SUDO apt-get install -y -q --no-install-recommends "$app_deb" "$service_deb"

# Nothing of the build or of the caller's environment: a clean profile in $work/home,
# run from a folder that holds nothing.
mkdir -p "$work/cwd" "$work/home"
# The dynamic loader notes every library the runs load (plugins and QML modules included)
# in $work/ld.*, for the dependency check at the end.
installed() {
  (cd "$work/cwd" && env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@")
}
fail() {
  echo "package check: $1" >&2
  [ -f "$work/out" ] && sed 's/^/  | /' "$work/out" >&2
  exit 1
}
# Warnings that mean a file of the installed copy is missing or cannot be loaded; any
# QML warning counts (a clean run has none).
missing_files() {
  grep -E '^(qrc|file):/|media library not loaded|is not installed|Cannot (open|load|find)|cannot open shared|No such file|not found' "$work/out" || true
}

[ "$(installed sh -c 'command -v kavrel')" = /usr/bin/kavrel ] || fail "kavrel is not /usr/bin/kavrel"
# What the runs below do not load: the media library (loaded at the first sound, picture
# or scan), the web view's module and the web engine's helper process (the first web page).
home=/usr/lib/kavrel
for lib in kavrel libkavrel_media.so libkavrel_webview.so qml/Kavrel/WebView/libkavrel_webviewplugin.so \
    /usr/bin/kavrel-service; do
  case "$lib" in /*) ;; *) lib=$home/$lib ;; esac
  [ -f "$lib" ] || fail "$lib is not installed"
  ldd -r "$lib" >"$work/out" 2>&1 || fail "ldd $lib failed"
  ! grep -qE 'not found|undefined symbol' "$work/out" || fail "$lib needs what is not installed"
done
[ -f "$home/qml/Kavrel/WebView/qmldir" ] || fail "the web view's qmldir is not installed"
[ -x /usr/lib/qt6/libexec/QtWebEngineProcess ] || fail "the web view's helper QtWebEngineProcess is not installed"

echo "package check: kavrel --version"
installed kavrel --version >"$work/out" 2>&1 || fail "kavrel --version failed"
grep -qx "Kavrel $version" "$work/out" || fail "kavrel --version does not print \"Kavrel $version\""

echo "package check: a start to the first frame"
installed timeout 120 kavrel --quit-after-first-frame >"$work/out" 2>&1 || fail "the first frame was not drawn"
[ -z "$(missing_files)" ] || fail "files missing at start-up"

echo "package check: the sign-in to the home frame against the installed service"
(cd "$work/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
  kavrel-service --data "$work/service" --seed /usr/share/kavrel-service/seed.json --listen 127.0.0.1:0) \
  >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/service/endpoint.json" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/service/endpoint.json" ]; then
  cp "$work/service.log" "$work/out"
  fail "the installed kavrel-service did not come up"
fi
read_field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/service/endpoint.json" "$1"; }
base_url=$(read_field base_url)
# The installed copy reads its settings from the user's config folder and trusts the
# service's own CA through its setting, with certificate checks on.
mkdir -p "$work/home/.config/Kavrel"
cat >"$work/home/.config/Kavrel/kavrel.ini" <<EOF
[service]
url = $base_url
qr_base = $base_url/qr/
[security]
public_key = $(read_field public_key)
ca_file = $(read_field ca_file)
EOF
installed env KAVREL_SIGN_IN_PASSWORD=demo1234 timeout 120 kavrel --sign-in-as alice --quit-when-online \
  >"$work/out" 2>&1 || fail "the sign-in did not reach the home frame"
grep -q '^home-frame-online: ' "$work/out" || fail "the home frame did not come online"
[ -z "$(missing_files)" ] || fail "files missing after the sign-in"
# Every library the runs loaded belongs to a package that installing kavrel brings
# (its Depends, followed down): this machine has the build's packages besides, a
# user's has not.
echo "package check: the loaded libraries come from kavrel's dependencies"
python3 - kavrel "$work"/ld.* >"$work/out" <<'EOF'
import os, subprocess, sys
loaded = {line.split('calling init: ', 1)[1].strip()
          for name in sys.argv[2:] for line in open(name, errors='replace') if 'calling init: ' in line}
def forms(path):  # /lib is /usr/lib; a link (libssl.so) counts by its target too
    out = []
    for p in (path, os.path.realpath(path)):
        out += [p, p[4:] if p.startswith('/usr/') else '/usr' + p]
    return set(out)
names = sorted(set().union(*map(forms, loaded)))
owners = {}
for line in subprocess.run(['dpkg-query', '-S'] + names, capture_output=True, text=True).stdout.splitlines():
    if ': /' in line and not line.startswith('diversion'):
        packages, path = line.split(': /', 1)
        owners['/' + path] = {p.strip().split(':')[0] for p in packages.split(',')}
tree = subprocess.run(['apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests', '--no-conflicts',
                       '--no-breaks', '--no-replaces', '--no-enhances', sys.argv[1]],
                      capture_output=True, text=True, check=True).stdout
brought = {line.strip() for line in tree.splitlines() if line and not line.startswith(' ')}
for path in sorted(loaded):
    found = set().union(*(owners.get(p, set()) for p in forms(path)))
    if not found & brought:
        print('%s (%s)' % (path, ', '.join(sorted(found)) or 'no package'))
EOF
[ ! -s "$work/out" ] || fail "libraries loaded from packages that kavrel does not depend on"
echo "package check: passed ($(basename "$app_deb"), $(basename "$service_deb"))"
