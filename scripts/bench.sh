#!/usr/bin/env bash
# Builds the benchmarks, makes the sample databases (10k, 100k, 1M vendors)
# once, and runs every figure inside a private session bus of this build.
#
#   scripts/bench.sh [--quick] [--report FILE] [--sizes LIST] [--sections LIST]
#                    [-- extra vorneth-bench options]
#
# The tables go to stdout and, with --report, into FILE (Markdown).
# --sizes picks some of 10k,100k,1M (default all three); --sections runs
# only the named figures (vorneth-bench --sections) at every size, instead
# of each size's own list. A second backend column for the prefix move:
# pass it after --, e.g.
#   scripts/bench.sh -- --extra-server "PostgreSQL;CONNINFO;--backend;postgresql"
# The other backend must hold the same sample as the size being run (see
# vorneth-gensample --rows N --postgres CONNINFO --replace), so with one
# PostgreSQL table run one size at a time:
#   scripts/bench.sh --sizes 10k --sections prefix -- --extra-server "..."
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VORNETH_BENCH_BUILD:-$ROOT/build-bench}
DATA=$BUILD/bench-data
QUICK=()
REPORT=""
SIZES="10k,100k,1M"
SECTIONS=""
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) QUICK=(--quick); shift ;;
  --report) REPORT=$2; shift 2 ;;
  --sizes) SIZES=$2; shift 2 ;;
  --sections) SECTIONS=$2; shift 2 ;;
  --) shift; break ;;
  *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
done
EXTRA=("$@")
rows_of() { # size
  case $1 in
  10k) echo 10000 ;;
  100k) echo 100000 ;;
  1M) echo 1000000 ;;
  *) echo "bench: unknown size $1 (10k, 100k or 1M)" >&2; exit 2 ;;
  esac
}
IFS=, read -r -a SIZE_LIST <<<"$SIZES"
for size in "${SIZE_LIST[@]}"; do rows_of "$size" >/dev/null; done

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" vorneth-bench vorneth-gensample tarniq-bressolan

mkdir -p "$DATA"
for size in "${SIZE_LIST[@]}"; do
  rows=$(rows_of "$size")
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
  local size=$1 sections=${SECTIONS:-$2}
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
for size in "${SIZE_LIST[@]}"; do
  case $size in
  10k) run 10k prefix,list,transfer,open "${EXTRA[@]}" ;;
  100k) run 100k prefix,list,transfer,typeahead,open "${EXTRA[@]}" ;;
  1M) run 1M prefix,list,transfer,writer,grid,open "${EXTRA[@]}" ;;
  esac
done
