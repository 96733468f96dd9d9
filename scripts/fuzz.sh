#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in their own build
# directory and runs each for a bounded time, starting from the seed corpus
# in tests/fuzz/corpus/<target>. Fails as soon as a target crashes or trips a
# sanitizer; the input that did it is kept in $BUILD_DIR/artifacts/.
#
#   FUZZ_SECONDS  time per target (default 60)
#   BUILD_DIR     build directory (default build-fuzz)
#
# What a run finds beyond the seeds goes to $BUILD_DIR/corpus/<target>, never
# into the repository's corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
targets=(sql_dialect vendor_query_fast_path result_set)

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNETH_FUZZ=ON -DVORNETH_BUILD_TESTS=OFF -DVORNETH_BUILD_BENCH=OFF -DVORNETH_WITH_POSTGRESQL=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$BUILD_DIR/artifacts"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${FUZZ_SECONDS} s"
  "$BUILD_DIR/tests/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$target-" \
    "$corpus" "tests/fuzz/corpus/$target"
done
echo "fuzz: no target crashed"
