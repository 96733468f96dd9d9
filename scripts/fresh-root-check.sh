#!/usr/bin/env bash
# Proves that the README's two commands work on a fresh Debian 12 machine:
# makes a minimal bookworm root with debootstrap in a new temporary directory,
# copies this checkout to /root/vorneth in it, and runs there, as root,
#
#   bash scripts/run-dialog.sh
#   bash scripts/test.sh
#
# exactly as written. Inside the root, apt downloads and installs every
# package the project needs, so nothing this machine already has can hide a
# missing step. The root is removed however the run ends.
#
# What is copied: the files git tracks, as they are in the working tree
# (uncommitted edits included; untracked files, build trees and .git are not).
#
# Needs root (debootstrap, mount, chroot) and network access to the Debian
# mirror this machine's apt sources name; no mirror is configured here.
#
# VORNETH_FRESH_ROOT_TMP names where the temporary directory is made
# (default /var/tmp; the root needs about 2.5 GB there).
#
# Exit status: 0 when both commands succeeded, 1 when either failed (the
# summary names it), 2 when the root could not be made or removed.
set -euo pipefail

suite=bookworm
variant=minbase
repo=$(cd "$(dirname "$0")/.." && pwd)

say() { echo "fresh-root: $*"; }
die() {
  echo "fresh-root: $*" >&2
  exit 2
}

# Wall-clock seconds since the epoch, with fractions, and durations as 1m 05s.
now() { date +%s.%N; }
duration() { # start end
  awk -v s="$1" -v e="$2" 'BEGIN { t = int(e - s + 0.5); printf "%dm %02ds", t / 60, t % 60 }'
}

[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap, mount and chroot need it)"
command -v git >/dev/null || die "git is needed to list the checkout's files"
git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 || die "$repo is not a git checkout"

# --- The mirror: this machine's own Debian sources -------------------------

# Prints "URI SUITE" for every enabled deb source with component main, from
# both the one-line (.list) and the deb822 (.sources) formats.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENT...
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
      awk '$1 == "deb" && NF >= 4 { for (i = 4; i <= NF; i++) if ($i == "main") { print $2, $3; break } }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas separated by blank lines; a field may go on in indented lines.
    awk '
      function flush(   n, u, s, i, j, us, ss, main) {
        if (f["types"] ~ /(^| )deb( |$)/ && tolower(f["enabled"]) != "no") {
          main = f["components"] ~ /(^| )main( |$)/
          n = split(f["uris"], us, " "); split(f["suites"], ss, " ")
          if (main) for (i = 1; i <= n; i++) for (j in ss) print us[i], ss[j]
        }
        delete f; key = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { if (key != "") f[key] = f[key] " " $0; next }
      {
        key = tolower(substr($0, 1, index($0, ":") - 1))
        f[key] = substr($0, index($0, ":") + 1)
      }
      END { flush() }' "$f" | awk 'NF == 2'
  done
}

sources=$(apt_sources | awk '$1 ~ /^https?:\/\//' | sort -u)
mirror=$(awk -v s="$suite" '$2 == s { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || die "no http(s) apt source for '$suite' with component main in /etc/apt/sources.list{,.d}"
# The root's own sources: the same mirrors for the release, its updates and
# its security fixes, as a fresh installation has them.
root_sources=$(awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security" { print "deb", $1, $2, "main" }' <<<"$sources")

# --- Set-up and removal ------------------------------------------------------

tmp_parent=${VORNETH_FRESH_ROOT_TMP:-/var/tmp}
case "$tmp_parent" in
*[[:space:]]*) die "VORNETH_FRESH_ROOT_TMP must not contain white space" ;;
esac
work=""
root=""
mounted=() # mount points, in the order they were mounted
started=$(now)

job="" # process group of the step that runs now

# Runs a step in a process group of its own and waits for it. Waiting on a
# background job lets INT and TERM reach the traps at once; the clean-up then
# stops the whole group.
run_step() { # command...
  local rc=0
  set -m
  "$@" &
  job=$!
  set +m
  wait "$job" || rc=$?
  job=""
  return "$rc"
}

# Live processes of the running step, and those still running inside the
# root (a server a failed test left behind, say; it may have left the step's
# process group): their root directory is the root itself.
processes_to_stop() {
  local p stat pgrp state
  for p in /proc/[0-9]*; do
    stat=$(cat "$p/stat" 2>/dev/null) || continue
    read -r state _ pgrp _ <<<"${stat##*) }"
    [ "$state" != Z ] || continue
    if { [ -n "$job" ] && [ "$pgrp" = "$job" ]; } ||
      { [ -n "$root" ] && [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; }; then
      echo "${p#/proc/}"
    fi
  done
  return 0
}

# Mounts under the work directory, deepest first.
mounts_under_work() {
  findmnt -rn -o TARGET | awk -v w="$work" 'index($0, w "/") == 1' | sort -r
}

cleanup() {
  local rc=$? t0 pids=() m i
  trap - EXIT INT TERM
  [ -n "$work" ] || exit "$rc"
  t0=$(now)
  mapfile -t pids < <(processes_to_stop)
  if [ ${#pids[@]} -gt 0 ]; then
    say "stopping what still runs: ${pids[*]}"
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for i in $(seq 50); do
      [ -n "$(processes_to_stop)" ] || break
      sleep 0.1
    done
    mapfile -t pids < <(processes_to_stop)
    [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 0.2
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || say "could not unmount $m"
  done
  # Anything mounted below the work directory by other means (debootstrap's
  # own mounts if it was interrupted): recursively, lazily when busy.
  for m in $(mounts_under_work); do
    umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null || true
  done
  if [ -n "$(mounts_under_work)" ]; then
    echo "fresh-root: still mounted, so $work is left in place:" >&2
    mounts_under_work >&2
    exit 2
  fi
  # Never crosses into another file system, should a mount have slipped by.
  rm -rf --one-file-system "$work" || { echo "fresh-root: could not remove $work" >&2; exit 2; }
  say "removed the root ($(duration "$t0" "$(now)"))"
  say "total: $(duration "$started" "$(now)")"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$tmp_parent"
work=$(mktemp -d "$tmp_parent/vorneth-fresh-root.XXXXXX")
work=$(cd "$work" && pwd -P)
root=$work/root
log=$work/debootstrap.log

# --- debootstrap -----------------------------------------------------------

if ! command -v debootstrap >/dev/null; then
  t0=$(now)
  say "installing debootstrap on this machine"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  say "installed debootstrap ($(duration "$t0" "$(now)"))"
fi

arch=$(dpkg --print-architecture)
t0=$(now)
say "debootstrap $variant $suite $arch from $mirror into $root"
# The base system is downloaded each time; keeping it saved only seconds.
# (Its output goes to the log inside the step: a trap that runs while the
# step is waited for must still write to ours.)
debootstrap_to_log() { debootstrap "$@" >"$log" 2>&1 </dev/null; }
if ! run_step debootstrap_to_log --variant="$variant" --arch="$arch" "$suite" "$root" "$mirror"; then
  tail -n 40 "$log" >&2
  die "debootstrap failed (the end of its log is above)"
fi
say "debootstrap done ($(duration "$t0" "$(now)"))"

# --- The root as a machine ---------------------------------------------------

t0=$(now)
chmod 0755 "$root"
printf '%s\n' "$root_sources" >"$root/etc/apt/sources.list"
# The mirror's Release files are judged as this machine judges them (a
# snapshot mirror's validity dates have passed).
for opt in Acquire::Check-Valid-Until Acquire::Check-Date; do
  if [ "$(apt-config dump --no-empty --format '%v' "$opt")" = false ]; then
    echo "$opt \"false\";"
  fi
done >"$root/etc/apt/apt.conf.d/99fresh-root-mirror"
[ -s "$root/etc/apt/apt.conf.d/99fresh-root-mirror" ] || rm -f "$root/etc/apt/apt.conf.d/99fresh-root-mirror"
# apt needs name resolution; debootstrap copies the file, this covers a
# dangling or missing copy.
[ -s "$root/etc/resolv.conf" ] || { rm -f "$root/etc/resolv.conf"; cat /etc/resolv.conf >"$root/etc/resolv.conf"; }
# Packages do not start their services (PostgreSQL's packaged cluster, the
# system bus) in a chroot: they would share this machine's network and
# outlive the check. Neither command uses them.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

mount_in_root() { # target type options
  mount -t "$2" -o "$3" "$2" "$root$1"
  mounted+=("$root$1")
}
mount_in_root /proc proc nosuid,nodev,noexec
mount_in_root /sys sysfs ro,nosuid,nodev,noexec
# A /dev of its own, with the usual nodes, so nothing in the root writes to
# this machine's /dev; shared memory (PostgreSQL needs it) and terminals too.
mount_in_root /dev tmpfs mode=0755,nosuid,size=1m
mknod -m 0666 "$root/dev/null" c 1 3
mknod -m 0666 "$root/dev/zero" c 1 5
mknod -m 0666 "$root/dev/full" c 1 7
mknod -m 0666 "$root/dev/random" c 1 8
mknod -m 0666 "$root/dev/urandom" c 1 9
mknod -m 0666 "$root/dev/tty" c 5 0
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
ln -s pts/ptmx "$root/dev/ptmx"
mkdir "$root/dev/pts" "$root/dev/shm"
mount_in_root /dev/pts devpts newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec
mount_in_root /dev/shm tmpfs mode=1777,nosuid,nodev
mount_in_root /tmp tmpfs mode=1777,nosuid,nodev

# The root shares this machine's network, where an X server also listens on
# an abstract socket that the root's empty /tmp cannot show. A lock file per
# display in use here keeps run-dialog.sh from choosing one of them.
for n in $( (grep -ao '@/tmp/.X11-unix/X[0-9]*' /proc/net/unix || true) | sed 's/.*X//' | sort -u); do
  echo "0" >"$root/tmp/.X$n-lock"
done

# The checkout: its tracked files as they are now, owned by root.
mkdir -p "$root/root/vorneth"
(
  cd "$repo"
  LC_ALL=C comm -z -23 <(git ls-files -z --cached | LC_ALL=C sort -z) \
    <(git ls-files -z --deleted | LC_ALL=C sort -z) |
    tar --null --no-recursion -T - --owner=0 --group=0 -cf -
) | tar -C "$root/root/vorneth" -xf -
say "root prepared: mounts, apt sources, checkout copied ($(duration "$t0" "$(now)"))"

# --- The two commands ----------------------------------------------------

# Runs a command line in /root/vorneth as root with the environment of a
# fresh login: no display, no session bus, nothing inherited from here but a
# proxy this machine's downloads need.
in_root() { # command line
  local pass=() v
  for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -z "${!v:-}" ] || pass+=("$v=${!v}")
  done
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 TERM=dumb "${pass[@]}" \
    /usr/sbin/chroot "$root" /bin/bash -c "cd /root/vorneth && $1" </dev/null
}

failed=()
summary=()
for command in "bash scripts/run-dialog.sh" "bash scripts/test.sh"; do
  say "=== $command ==="
  t0=$(now)
  rc=0
  run_step in_root "$command" || rc=$?
  took=$(duration "$t0" "$(now)")
  if [ $rc -eq 0 ]; then
    summary+=("$command: passed ($took)")
  else
    summary+=("$command: FAILED with exit $rc ($took)")
    failed+=("$command")
  fi
  say "${summary[-1]}"
done

say "the root takes $(du -sxm "$root" | cut -f1) MB on disk"
say "summary:"
for line in "${summary[@]}"; do say "  $line"; done
if [ ${#failed[@]} -gt 0 ]; then
  say "failed: ${failed[*]}" >&2
  exit 1
fi
say "both commands passed in a fresh $suite root"
