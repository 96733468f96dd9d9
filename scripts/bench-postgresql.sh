#!/usr/bin/env bash
# The prefix move with a PostgreSQL column: for each size, a throwaway
# cluster (scripts/pg-cluster.sh) loaded with the same sample as the SQLite
# file of that size, the benchmark with PostgreSQL as an extra server, and
# the cluster stopped again, also when the run fails.
#
#   scripts/bench-postgresql.sh [--report FILE] [--sizes LIST]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VORNETH_BENCH_BUILD:-$ROOT/build-bench}
REPORT=""
SIZES="10k,100k,1M"
while [ $# -gt 0 ]; do
  case "$1" in
  --report) REPORT=$2; shift 2 ;;
  --sizes) SIZES=$2; shift 2 ;;
  *) echo "bench-postgresql: unknown option $1" >&2; exit 2 ;;
  esac
done

bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" vorneth-gensample >/dev/null

export VORNETH_PG_DIR=""
trap '[ -z "$VORNETH_PG_DIR" ] || bash "$ROOT/scripts/pg-cluster.sh" stop "$VORNETH_PG_DIR"' EXIT
[ -z "$REPORT" ] || : >"$REPORT"
for size in ${SIZES//,/ }; do
  case $size in 10k) rows=10000 ;; 100k) rows=100000 ;; 1M) rows=1000000 ;;
  *) echo "bench-postgresql: unknown size $size" >&2; exit 2 ;; esac
  VORNETH_PG_DIR=$(mktemp -d -u "${TMPDIR:-/tmp}/vorneth-pg.XXXXXX")
  echo "bench-postgresql: loading $rows vendors into a cluster in $VORNETH_PG_DIR" >&2
  bash "$ROOT/scripts/pg-cluster.sh" start --gensample "$BUILD/tools/sample/vorneth-gensample" --rows "$rows" >/dev/null
  eval "$(bash "$ROOT/scripts/pg-cluster.sh" env "$VORNETH_PG_DIR")"
  part=$(mktemp)
  VORNETH_BENCH_BUILD=$BUILD bash "$ROOT/scripts/bench.sh" --sizes "$size" --sections prefix --report "$part" \
    -- --extra-server "PostgreSQL;$VORNETH_TEST_PG_CONNINFO;--backend;postgresql"
  [ -z "$REPORT" ] || cat "$part" >>"$REPORT"
  rm -f "$part"
  bash "$ROOT/scripts/pg-cluster.sh" stop "$VORNETH_PG_DIR"
  VORNETH_PG_DIR=""
done
