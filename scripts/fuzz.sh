#!/usr/bin/env bash
# Builds every libFuzzer target of the readers of outside input with clang and
# runs each for a bounded time on a copy of its seed corpus:
#   scripts/fuzz.sh [seconds per target, default 10]
# With 0 seconds each target only replays its seed corpus, which is deterministic.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
seconds=${1:-10}
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_FUZZ=ON -DBW_BENCH=OFF > "$build.configure.log" 2>&1 \
  || { tail -n 30 "$build.configure.log"; exit 1; }

# target | seed corpus
targets=(
  "fuzz_parse_preset|frescoline/fuzz/corpus/parse_preset"
  "fuzz_read_library|frescoline/fuzz/corpus/read_library"
  "state_blob_fuzz|frescoline-clap/fuzz/corpus/state_blob"
  "param_text_fuzz|frescoline-model/fuzz/corpus/param_text"
  "uri_list_fuzz|frescoline-host-native/fuzz/corpus/uri_list"
)
names=()
for t in "${targets[@]}"; do names+=("${t%%|*}"); done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}" > "$build/fuzz-build.log" 2>&1 \
  || { grep -E -A12 "error|FAILED" "$build/fuzz-build.log" | head -n 60; exit 1; }

status=0
for t in "${targets[@]}"; do
  name=${t%%|*}; seeds=${t#*|}
  bin=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  work="$build/corpus/$name"
  mkdir -p "$work"
  # New inputs go to the work folder; the committed seeds are only read.
  if [ "$seconds" = 0 ]; then
    args=(-runs=0 "$seeds")
  else
    args=(-max_total_time="$seconds" "$work" "$seeds")
  fi
  if "$bin" -timeout=5 -rss_limit_mb=2048 "${args[@]}" > "$build/$name.log" 2>&1; then
    echo "fuzz $name: ok, $(grep -Eo '(Done [0-9]+ runs|[0-9]+ files found)' "$build/$name.log" | tail -n 1)"
  else
    echo "fuzz $name: FAILED (see $build/$name.log)"; tail -n 30 "$build/$name.log"; status=1
  fi
done
exit $status
