#!/usr/bin/env bash
# Many workstations, one PostgreSQL: N workstations on this machine, each with
# its own session bus (dbus-daemon with the build's session.conf), its own
# application server (started by bus activation from the build tree, as on a
# desktop, configured for the PostgreSQL backend through its
# XDG_CONFIG_HOME) and its own client loop (bench/vorneth-workstation: the
# dialog's requests in the dialog's order through TRemoteConnection and
# TClientDataSet), all against one throwaway PostgreSQL cluster
# (scripts/pg-cluster.sh), directly and through PgBouncer in transaction
# pooling.
#
#   scripts/bench-workstations.sh [--quick] [--report FILE] [--counts LIST]
#       [--rows N] [--duration-s S] [--modes LIST] [--pool-size P]
#       [--moves N] [--think-ms MS] [--indexes LIST]
#       [--pgbouncer-setting 'KEY = VALUE']...
#
# Defaults: --counts 1,10,50,200 --rows 100000 --duration-s 20
# --modes direct,pgbouncer --pool-size (the number of cores) --moves 10
# --think-ms 0 (every workstation sends its next request as soon as the last
# one is answered: the load the cluster can carry) --indexes none,prefix
# (every count once on the table as the generator makes it, then once more
# after expression indexes on SUBSTR(PROVIDER_ID,1,L) for L = 1, 2, 3, which
# serve the dialog's prefix queries on its default key field); about 7
# minutes. --quick: 10,000 vendors, N = 1 and 10, 5 s windows, about a
# minute. PgBouncer is Debian's package (installed here when missing and run
# as root); without it the pgbouncer mode is skipped with a note.
#
# Every workstation uses the one login role of the test cluster,
# vorneth_reader (see docs/postgresql.md, "Many workstations").
# The table goes to stdout and, with --report, into FILE (Markdown).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VORNETH_BENCH_BUILD:-$ROOT/build-bench}
REPORT=""
COUNTS="1,10,50,200"
ROWS=100000
DURATION=20
MODES="direct,pgbouncer"
POOL=$(nproc)
MOVES=10
THINK=0
INDEXES="none,prefix"
PGB_SETTINGS=()
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) COUNTS="1,10"; ROWS=10000; DURATION=5; shift ;;
  --report) REPORT=$2; shift 2 ;;
  --counts) COUNTS=$2; shift 2 ;;
  --rows) ROWS=$2; shift 2 ;;
  --duration-s) DURATION=$2; shift 2 ;;
  --modes) MODES=$2; shift 2 ;;
  --pool-size) POOL=$2; shift 2 ;;
  --moves) MOVES=$2; shift 2 ;;
  --think-ms) THINK=$2; shift 2 ;;
  --indexes) INDEXES=$2; shift 2 ;;
  --pgbouncer-setting) PGB_SETTINGS+=("$2"); shift 2 ;;
  *) echo "bench-workstations: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "bench-workstations: $*" >&2; }
die() {
  say "$*"
  exit 1
}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" vorneth-workstation vorneth-gensample tarniq-bressolan >/dev/null
CLIENT=$BUILD/bench/vorneth-workstation
SESSION_CONF=$BUILD/dbus/session.conf

if [[ ",$MODES," == *,pgbouncer,* ]] && ! command -v pgbouncer >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    say "installing Debian's pgbouncer"
    apt-get install -y pgbouncer >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y pgbouncer >/dev/null; } || true
  fi
  command -v pgbouncer >/dev/null || { say "pgbouncer is not installed: its runs are skipped"; MODES=${MODES//pgbouncer/}; }
fi

# 200 workstations are 600 processes and as many sockets.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorneth-ws.XXXXXX")
chmod 0755 "$WORK"
PG_DIR=$WORK/pg
STARTED_PIDS=() # dbus-daemons, clients and servers of the current run
PGB_PID=""
cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$PGB_PID" ] || kill "$PGB_PID" 2>/dev/null || true
  [ ! -d "$PG_DIR" ] || bash "$ROOT/scripts/pg-cluster.sh" stop "$PG_DIR"
  rm -rf "$WORK"
}
trap cleanup EXIT

say "loading $ROWS vendors into a cluster in $PG_DIR"
VORNETH_PG_DIR=$PG_DIR bash "$ROOT/scripts/pg-cluster.sh" start \
  --gensample "$BUILD/tools/sample/vorneth-gensample" --rows "$ROWS" >/dev/null
eval "$(bash "$ROOT/scripts/pg-cluster.sh" env "$PG_DIR")"

# The test cluster allows 200 sessions: raise that for 200 workstations, the
# bouncer and a superuser.
DIR=$PG_DIR
export PORT=5432 # read by the sourced functions
# shellcheck source=lib/pg-throwaway.sh
. "$ROOT/scripts/lib/pg-throwaway.sh"
echo "ALTER SYSTEM SET max_connections = 400;" | admin_psql postgres
as_cluster_user "$PG_BIN/pg_ctl" -D "$DIR/data" -m fast -w -t 60 restart -l "$DIR/socket/server.log" >/dev/null
PG_VERSION=$(psql -XAt "$(admin_conninfo postgres)" -c 'SHOW server_version' 2>/dev/null || true)

# PgBouncer in front of the cluster, as the cluster's system user (it will
# not run as root). One pool: every workstation logs in as vorneth_reader,
# and the database line names that role too.
start_pgbouncer() {
  local pgb=$WORK/pgbouncer password
  mkdir -p "$pgb/socket"
  password=$(awk -F: '$4 == "vorneth_reader" { print $5 }' "$PG_DIR/pgpass")
  (
    umask 077
    printf '"vorneth_reader" "%s"\n' "$password" >"$pgb/userlist.txt"
    printf '%s\n' "*:6432:vorneth:vorneth_reader:$password" >"$pgb/pgpass"
  )
  cat >"$pgb/pgbouncer.ini" <<EOF
[databases]
vorneth = host=$PG_DIR/socket port=5432 dbname=vorneth user=vorneth_reader

[pgbouncer]
listen_addr =
listen_port = 6432
unix_socket_dir = $pgb/socket
auth_type = scram-sha-256
auth_file = $pgb/userlist.txt
pool_mode = transaction
default_pool_size = $POOL
; A vendor list is up to megabytes: moved in 64 kB pieces rather than the
; default 4 kB ones, it costs the bouncer far fewer system calls.
pkt_buf = 65536
max_client_conn = 1000
logfile = $pgb/pgbouncer.log
pidfile = $pgb/pgbouncer.pid
EOF
  printf '%s\n' "${PGB_SETTINGS[@]}" >>"$pgb/pgbouncer.ini"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$CLUSTER_USER:$CLUSTER_USER" "$pgb"
    chown root "$pgb/pgpass"
  fi
  as_cluster_user pgbouncer -d "$pgb/pgbouncer.ini" >/dev/null 2>&1 || die "pgbouncer did not start: $(cat "$pgb/pgbouncer.log" 2>/dev/null)"
  for _ in $(seq 100); do [ -s "$pgb/pgbouncer.pid" ] && [ -S "$pgb/socket/.s.PGSQL.6432" ] && break; sleep 0.1; done
  PGB_PID=$(cat "$pgb/pgbouncer.pid")
  PGB_CONNINFO="host=$pgb/socket port=6432 dbname=vorneth user=vorneth_reader passfile=$pgb/pgpass"
}

stop_pgbouncer() {
  [ -n "$PGB_PID" ] || return 0
  kill "$PGB_PID" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$PGB_PID" 2>/dev/null || break; sleep 0.1; done
  PGB_PID=""
}

# CPU time in clock ticks of the processes given, summed (gone ones count
# 0). One read of all of them: forking per process would take seconds at
# 200 workstations on a loaded machine. The command name field holds no
# spaces for these programs, so the fields are awk's.
cpu_ticks() {
  local files=() pid
  for pid in "$@"; do files+=("/proc/$pid/stat"); done
  { cat "${files[@]}" 2>/dev/null || true; } | awk '{ total += $14 + $15 } END { print total + 0 }'
}
# The cluster's CPU: the postmaster, its children, and its ended children
# (parallel query workers come and go within a request). Found through
# /proc/*/stat rather than ps, which reads every process's command line and
# waits for processes busy mapping and unmapping results.
postgres_ticks() {
  local postmaster
  postmaster=$(head -1 "$PG_DIR/data/postmaster.pid")
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v pm="$postmaster" '$1 == pm { total += $14 + $15 + $16 + $17 } $4 == pm { total += $14 + $15 }
      END { print total + 0 }'
}
# Sleeps until the wall-clock time given in ms since the epoch.
sleep_until() {
  sleep "$(awk -v t="$1" -v now="$(date +%s%3N)" 'BEGIN { d = (t - now) / 1000; print (d > 0 ? d : 0) }')"
}
# One CPU sample: "POSTGRES SERVERS BOUNCER MIDPOINT_MS" (ticks).
cpu_sample() { # mode server-pid...
  local mode=$1 t0 t1 pg sv pb=0
  shift
  t0=$(date +%s%3N)
  pg=$(postgres_ticks)
  sv=$(cpu_ticks "$@")
  [ "$mode" != pgbouncer ] || pb=$(cpu_ticks "$PGB_PID")
  t1=$(date +%s%3N)
  echo "$pg $sv $pb $(((t0 + t1) / 2))"
}

# One run: N workstations for DURATION seconds on the given connection
# string; prints the table row. Not in a subshell: cleanup must see the
# processes it started.
run_workstations() { # mode count conninfo
  local mode=$1 n=$2 conninfo=$3 run=$WORK/run-$1-$2 i out address pid
  mkdir -p "$run/config"
  cat >"$run/config/tarniq-bressolan.conf" <<EOF
backend=postgresql
database=$conninfo
query_timeout_ms=10000
idle_timeout_s=900
EOF
  local buses=() clients=() servers=()
  STARTED_PIDS=()
  for i in $(seq "$n"); do
    out=$(XDG_CONFIG_HOME=$run/config dbus-daemon --config-file="$SESSION_CONF" --fork \
      --print-address=1 --print-pid=1) || die "dbus-daemon did not start"
    address=$(sed -n 1p <<<"$out")
    pid=$(sed -n 2p <<<"$out")
    buses+=("$address")
    STARTED_PIDS+=("$pid")
  done
  for i in $(seq "$n"); do
    DBUS_SESSION_BUS_ADDRESS=${buses[i - 1]} "$CLIENT" run --go "$run/go" --out "$run/ws-$i.txt" \
      --seed "$i" --moves "$MOVES" --think-ms "$THINK" >"$run/ws-$i.log" 2>&1 &
    clients+=("$!")
    STARTED_PIDS+=("$!")
  done
  # Every client has warmed up (server activated, connected, prefixes read);
  # a client that ended before that failed.
  local waited=0 ready
  while :; do
    ready=$(find "$run" -maxdepth 1 -name 'ws-*.txt.ready' | wc -l)
    [ "$ready" -lt "$n" ] || break
    for i in $(seq "$n"); do
      [ -e "$run/ws-$i.txt.ready" ] || kill -0 "${clients[i - 1]}" 2>/dev/null ||
        die "$mode, $n workstations: client $i failed: $(cat "$run/ws-$i.log")"
    done
    waited=$((waited + 1))
    [ "$waited" -le 900 ] || die "$mode, $n workstations: only $ready clients were ready after 180 s"
    sleep 0.2
  done
  for i in $(seq "$n"); do
    pid=$(DBUS_SESSION_BUS_ADDRESS=${buses[i - 1]} dbus-send --session --print-reply=literal \
      --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:Tarniq.Bressolan | awk '{ print $2 }')
    servers+=("$pid")
    STARTED_PIDS+=("$pid")
  done

  local load start
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(($(date +%s%3N) + 1000))
  # The CPU figures come from a sampler of higher priority: on a machine this
  # loaded a plain one may wait seconds for its turn, past the window.
  (
    [ "$(id -u)" -ne 0 ] || renice -n -10 "$BASHPID" >/dev/null
    sleep_until $((start + 500))
    cpu_sample "$mode" "${servers[@]}"
    sleep_until $((start + DURATION * 1000 - 500))
    cpu_sample "$mode" "${servers[@]}"
  ) >"$run/cpu" &
  local sampler=$!
  echo "$start $DURATION" >"$run/go.tmp"
  mv "$run/go.tmp" "$run/go"
  for pid in "${clients[@]}"; do wait "$pid" || say "$mode, $n: a client failed (see its log)"; done
  wait "$sampler"
  local mem pg sv pb
  mem=$(awk '/MemAvailable/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
  # Cores: ticks per second between the two samples' midpoints.
  read -r pg sv pb <<<"$(tr '\n' ' ' <"$run/cpu" | awk -v hz="$(getconf CLK_TCK)" '{ s = ($8 - $4) / 1000 * hz
    printf "%.1f %.1f %.1f", ($5 - $1) / s, ($6 - $2) / s, ($7 - $3) / s }')"

  local files=()
  for i in $(seq "$n"); do files+=("$run/ws-$i.txt"); done
  local pgcell=$pg
  [ "$mode" != pgbouncer ] || pgcell="$pg + $pb"
  "$CLIENT" report --duration-s "$DURATION" --workstations "$mode, $n" \
    --extra "$pgcell | $sv | $load | $mem GB" \
    "${files[@]}"
  grep -h -m1 . "$run"/ws-*.log 2>/dev/null | sort | uniq -c | head -5 >&2 || true

  # The buses go; each server leaves when its bus does (docs/server.md).
  for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    local alive=0
    for pid in "${servers[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1 && break; done
    [ "$alive" -eq 1 ] || break
    sleep 0.1
  done
  STARTED_PIDS=()
  rm -rf "$run"
}

TABLE=$(mktemp)
{
  echo "$ROWS vendors; PostgreSQL ${PG_VERSION:-15}; $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo);" \
    "$DURATION s per run; $MOVES prefix moves per opening; think time $THINK ms; PgBouncer pool $POOL"
} >"$TABLE"
cat "$TABLE"
header() {
  echo
  echo "| workstations | requests/s | prefix move p50 / p99 (ms) | 0.1 % move | 1 % move | 12 % move | composed query | opening | moves | errors | clients' CPU (cores) | PostgreSQL CPU | servers' CPU | load before | memory free |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
}
for mode in ${MODES//,/ }; do
  case $mode in
  direct) ;;
  pgbouncer) start_pgbouncer ;;
  *) die "unknown mode $mode (direct, pgbouncer)" ;;
  esac
done
for indexes in ${INDEXES//,/ }; do
  case $indexes in
  none) title="The table as the generator makes it (no index serves a prefix)" ;;
  prefix)
    title="With expression indexes on SUBSTR(PROVIDER_ID,1,L), L = 1, 2, 3"
    psql -X -q -v ON_ERROR_STOP=1 "$VORNETH_TEST_PG_OWNER_CONNINFO" >/dev/null <<'EOF'
CREATE INDEX provider_id_prefix1 ON provider (substr(provider_id, 1, 1));
CREATE INDEX provider_id_prefix2 ON provider (substr(provider_id, 1, 2));
CREATE INDEX provider_id_prefix3 ON provider (substr(provider_id, 1, 3));
ANALYZE provider;
EOF
    ;;
  *) die "unknown --indexes entry $indexes (none, prefix)" ;;
  esac
  { echo; echo "$title"; header; } | tee -a "$TABLE"
  # The modes take turns at each count, so both meet the same machine.
  for n in ${COUNTS//,/ }; do
    for mode in ${MODES//,/ }; do
      conninfo=$VORNETH_TEST_PG_CONNINFO
      [ "$mode" != pgbouncer ] || conninfo=$PGB_CONNINFO
      say "$indexes, $mode: $n workstations"
      run_workstations "$mode" "$n" "$conninfo" >"$WORK/row"
      cat "$WORK/row"
      cat "$WORK/row" >>"$TABLE"
    done
  done
done
stop_pgbouncer
[ -z "$REPORT" ] || cp "$TABLE" "$REPORT"
rm -f "$TABLE"
