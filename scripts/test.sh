#!/usr/bin/env bash
# Installs what is needed, builds Vorneth in ./build and runs the whole test
# suite. Every test runs inside a private D-Bus session bus of its own that
# activates the application server from this build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
# The PostgreSQL tests get a throwaway cluster of their own, stopped however
# the tests end. A cluster that cannot start fails the run; VORNETH_SKIP_PG=1
# runs without PostgreSQL (its tests then skip).
if [ "${VORNETH_SKIP_PG:-0}" != 1 ]; then
  export VORNETH_PG_DIR
  VORNETH_PG_DIR=$(mktemp -d -u "${TMPDIR:-/tmp}/vorneth-pg.XXXXXX")
  trap 'bash scripts/pg-cluster.sh stop "$VORNETH_PG_DIR"' EXIT
  bash scripts/pg-cluster.sh start --gensample "$BUILD_DIR/tools/sample/vorneth-gensample" >/dev/null
  eval "$(bash scripts/pg-cluster.sh env "$VORNETH_PG_DIR")"
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
