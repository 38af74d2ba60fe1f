#!/usr/bin/env bash
# Builds the preset readers' fuzz targets with clang and runs each for a bounded time on the
# seed corpus: frescoline/fuzz/run.sh [seconds per target, default 10]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_FUZZ=ON -DBW_BENCH=OFF -DBW_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build/fuzz --target fuzz_parse_preset fuzz_read_library
ctest --test-dir build/fuzz -L fuzz --output-on-failure
