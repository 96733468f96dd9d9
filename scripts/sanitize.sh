#!/usr/bin/env bash
# Builds Vorneth with AddressSanitizer and UndefinedBehaviorSanitizer
# (VORNETH_SANITIZE=ON) in ./build-asan and runs the whole test suite there,
# PostgreSQL included, the way scripts/test.sh does (VORNETH_SKIP_PG=1 leaves
# PostgreSQL out). Undefined behaviour fails the test it happens in. The
# servers the tests start, by hand or through the bus, are the sanitized ones
# and inherit these settings.
set -euo pipefail
cd "$(dirname "$0")/.."

export BUILD_DIR=${BUILD_DIR:-build-asan}
bash scripts/setup.sh
# Configured once with the sanitizers; scripts/test.sh keeps the cached options.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNETH_SANITIZE=ON \
  -DVORNETH_BUILD_BENCH=OFF
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
exec bash scripts/test.sh "$@"
