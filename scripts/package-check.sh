#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the checkout (what HEAD
# holds: uncommitted changes are left out), checks them with lintian (an
# error fails the run), installs them into this system with apt-get (as root;
# CI's machine is a throwaway one) and then, with installed files only:
#
#   - builds a C host with `pkg-config --cflags --libs vorneth` and a C++ host
#     with find_package(Vorneth) (examples/);
#   - runs each of them, and the installed vorneth-picker, on a virtual
#     display inside a session bus whose only service folder is the installed
#     /usr/share/dbus-1/services, so the installed server is started by bus
#     activation from the installed service file; the database is the one a
#     config file in $XDG_CONFIG_HOME names, and for a last run the sample
#     that the installed /etc/xdg/tarniq-bressolan.conf names;
#   - clicks each dialog's OK; the ID the host prints must be a vendor of the
#     database served, and the server that answered /usr/libexec/tarniq-bressolan.
#
# The packages it installed are removed again at the end (ones that were
# installed before stay, at the version just built). Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(libvorneth1 libvorneth-dev tarniq-bressolan vorneth-tools)
server=/usr/libexec/tarniq-bressolan
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

step() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

bash "$root/scripts/setup.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorneth-packages.XXXXXX")
source "$root/scripts/virtual-display.sh"
newly_installed=()
cleanup() {
  stop_virtual_display
  if [ ${#newly_installed[@]} -gt 0 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${newly_installed[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build from a clean copy --------------------------------------------------
step "building the packages from a clean copy of $(git -C "$root" rev-parse --short HEAD)"
mkdir "$work/src"
git -C "$root" archive --format=tar HEAD | tar -x -C "$work/src"
version=$(cd "$work/src" && dpkg-parsechangelog -S Version)
project_version=$(sed -n 's/^project(Vorneth VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
  fail "debian/changelog says $version, CMakeLists.txt project(VERSION) $project_version"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" \
  dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  fail "dpkg-buildpackage -us -uc -b"
fi

step "lintian (every tag it reports is listed, with its reason, in docs/packaging.md)"
lintian_rc=0
lintian --fail-on error "$work/vorneth_${version}_${arch}.changes" >"$work/lintian.txt" 2>&1 || lintian_rc=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors"

# --- Install ------------------------------------------------------------------
debs=()
for p in "${packages[@]}"; do
  debs+=("$work/${p}_${version}_${arch}.deb")
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || newly_installed+=("$p")
done
step "installing ${packages[*]}"
# A conffile changed by hand is kept.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall --no-install-recommends \
  -o Dpkg::Options::=--force-confold "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install"; }

for program in "$server" /usr/bin/vorneth-picker /usr/bin/vorneth-gensample; do
  [ "$("$program" --version)" = "$(basename "$program") $version" ] || fail "$program --version"
  [[ "$("$program" --help)" == "Usage: "* ]] || fail "$program --help"
done

# --- Hosts built with installed files only --------------------------------------
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH XDG_CONFIG_DIRS
step "building a C host with pkg-config and a C++ host with find_package(Vorneth)"
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
cc -Wall -Wextra -Werror -o "$work/c-host" "$work/src/examples/c-host/host.c" $(pkg-config --cflags --libs vorneth)
if ! { cmake -S "$work/src/examples/cmake-host" -B "$work/cmake-host" -G Ninja \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON && cmake --build "$work/cmake-host"; } >"$work/cmake-host.log" 2>&1; then
  cat "$work/cmake-host.log" >&2
  fail "the CMake host did not build"
fi
grep -qx "Vorneth_DIR:PATH=/usr/lib/$multiarch/cmake/Vorneth" "$work/cmake-host/CMakeCache.txt" ||
  fail "find_package(Vorneth) did not take the installed package"
installed_lib=$(readlink -f "/usr/lib/$multiarch/libVorneth.so.1")
for host in "$work/c-host" "$work/cmake-host/vorneth-cmake-host"; do
  # ldd may name it through /lib on a merged-/usr system.
  used_lib=$(ldd "$host" | awk '$1 == "libVorneth.so.1" { print $3 }')
  if [ -z "$used_lib" ] || [ "$(readlink -f "$used_lib")" != "$installed_lib" ]; then
    fail "$host does not use the installed libVorneth.so.1 (ldd: ${used_lib:-none})"
  fi
done

# --- Runs against the installed server -------------------------------------------
cat >"$work/session.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<!-- A session bus that activates services from the installed folder only. -->
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>/usr/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

/usr/bin/vorneth-gensample --rows 500 --seed 7 --sqlite "$work/vendors.db" >/dev/null
mkdir -p "$work/config"
printf 'database = %s\ntrace_file = %s\n' "$work/vendors.db" "$work/trace.jsonl" >"$work/config/tarniq-bressolan.conf"

# Inside the bus: the host with its dialog clicked, then which program owns
# the server's name.
in_bus() {
  bash "$1" "$2" >"$3" || return
  local pid
  pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:Tarniq.Bressolan | awk '{print $2}')
  readlink "/proc/$pid/exe" >"$4"
}
export -f in_bus

start_virtual_display "$work"
checks=0
# run_host NAME HOST CONFIG_HOME DATABASE
run_host() {
  local name=$1 host=$2 config_home=$3 database=$4
  if ! XDG_CONFIG_HOME="$config_home" dbus-run-session --config-file="$work/session.conf" -- \
    bash -c 'in_bus "$@"' in_bus "$root/scripts/click-ok.sh" "$host" "$work/$name.id" "$work/$name.server" \
    2>"$work/$name.err"; then
    cat "$work/$name.err" >&2
    fail "$name: no vendor confirmed"
  fi
  local id
  id=$(cat "$work/$name.id")
  grep -q "Activating service name='Tarniq.Bressolan'" "$work/$name.err" || fail "$name: the bus did not activate the server"
  [ "$(cat "$work/$name.server")" = "$server" ] || fail "$name: answered by $(cat "$work/$name.server"), not $server"
  [ -n "$id" ] || fail "$name: empty ID"
  [ "$(sqlite3 "$database" "SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_ID = '${id//\'/\'\'}'")" = 1 ] ||
    fail "$name: '$id' is not a vendor of $database"
  step "$name: GetID() = $id (served by $server from $database)"
  checks=$((checks + 1))
}

run_host c-host "$work/c-host" "$work/config" "$work/vendors.db"
run_host cmake-host "$work/cmake-host/vorneth-cmake-host" "$work/config" "$work/vendors.db"
run_host vorneth-picker /usr/bin/vorneth-picker "$work/config" "$work/vendors.db"
grep -q '"provider":"DataSetProvider1"' "$work/trace.jsonl" || fail "the user's config file was not read"
# A program under /usr keeps its settings in the user's folder; the others
# beside themselves.
if [ ! -f "$work/config/vorneth/FormVorneth.ini" ] || [ -e /usr/bin/FormVorneth.ini ]; then
  fail "vorneth-picker did not keep FormVorneth.ini in \$XDG_CONFIG_HOME/vorneth"
fi
[ -f "$work/FormVorneth.ini" ] || fail "the C host did not keep FormVorneth.ini beside itself"

# Out of the box: no user config, so the installed /etc/xdg file's sample.
mkdir -p "$work/no-config"
run_host sample /usr/bin/vorneth-picker "$work/no-config" /usr/share/tarniq-bressolan/vendors.db

step "all checks passed ($checks hosts confirmed a vendor)"
