#!/usr/bin/env bash
# Builds the benchmarks, makes the sample databases (10k, 100k, 1M vendors)
# once, and runs every figure inside a private session bus of this build.
#
#   scripts/bench.sh [--quick] [--report FILE] [-- extra vorneth-bench options]
#
# The tables go to stdout and, with --report, into FILE (Markdown). A second
# backend column for the prefix move: pass it after --, e.g.
#   scripts/bench.sh -- --extra-server "PostgreSQL;CONNINFO;--backend;postgresql"
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VORNETH_BENCH_BUILD:-$ROOT/build-bench}
DATA=$BUILD/bench-data
QUICK=()
REPORT=""
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) QUICK=(--quick); shift ;;
  --report) REPORT=$2; shift 2 ;;
  --) shift; break ;;
  *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done
EXTRA=("$@")

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" vorneth-bench vorneth-gensample tarniq-bressolan

mkdir -p "$DATA"
for size in 10k 100k 1M; do
  case $size in 10k) rows=10000 ;; 100k) rows=100000 ;; 1M) rows=1000000 ;; esac
  if [ ! -f "$DATA/vendors-$size.db" ]; then
    echo "bench: generating $rows vendors into $DATA/vendors-$size.db" >&2
    "$BUILD/tools/sample/vorneth-gensample" --rows "$rows" --sqlite "$DATA/vendors-$size.db"
  fi
done

REPORT_ARGS=()
if [ -n "$REPORT" ]; then
  : >"$REPORT"
  REPORT_ARGS=(--report "$REPORT")
fi

run() { # size sections [extra args]
  local size=$1 sections=$2
  shift 2
  QT_QPA_PLATFORM=offscreen dbus-run-session --config-file="$BUILD/dbus/session.conf" -- \
    "$BUILD/bench/vorneth-bench" --database "$DATA/vendors-$size.db" --label "$size" \
    --sections "$sections" "${QUICK[@]}" "${REPORT_ARGS[@]}" "$@"
}

export QT_QPA_PLATFORM=offscreen
export VORNETH_SERVER_BIN=$BUILD/server/tarniq-bressolan
export VORNETH_TEST_TMP=$BUILD/bench-data/tmp
mkdir -p "$VORNETH_TEST_TMP"
"$BUILD/bench/vorneth-bench" --sections machine "${REPORT_ARGS[@]}"
run 10k prefix,list,transfer,open "${EXTRA[@]}"
run 100k prefix,list,transfer,typeahead,open "${EXTRA[@]}"
run 1M prefix,list,transfer,grid,open "${EXTRA[@]}"
