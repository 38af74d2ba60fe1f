#!/usr/bin/env bash
# Sets up, builds and runs every test: a check that every C++ file is formatted,
# a RelWithDebInfo build with assertions,
# an AddressSanitizer + UndefinedBehaviorSanitizer build, and a small
# ThreadSanitizer build of the concurrency tests, and a short run of every fuzz
# target from its seed corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || exit 1

jobs=$(nproc)
# Most tests wait on a child, a server or a window, so twice as many run as there are cores.
test_jobs=$((2 * jobs))
status=0
mkdir -p build
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths under the clone are hashed relative to it and the build folder is not hashed (the
# objects name it relative to the tree), so a clone in another folder hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export GTEST_BRIEF=1

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" > "$dir/configure.log" 2>&1 || { tail -n 40 "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS} > "$dir/build.log" 2>&1 \
    || { grep -E -A12 "error|FAILED" "$dir/build.log" | head -n 80; return 1; }
}

run_suite() {  # dir, ctest args...
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure --timeout 1500 "$@" > "$dir/ctest.log" 2>&1
  local rc=$?
  grep -E "tests passed|\*\*\*|\((Failed|Timeout|Not Run)\)" "$dir/ctest.log" | head -40
  # Where each failing test failed, and what it saw.
  grep -E -A4 ": Failure$" "$dir/ctest.log" | head -60
  return $rc
}

echo "== formatting (clang-format, every tracked C++ file)"
if ! git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror > build/format.log 2>&1; then
  grep -E "^[^ ].*(warning|error):" build/format.log | cut -d: -f1 | sort -u | sed 's/^/unformatted: /'
  echo "run scripts/format.sh"; status=1
fi

echo "== sanitizers (address, undefined)"
if configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_SANITIZE=address,undefined -DBW_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/asan -LE slow || status=1
else
  echo "asan build failed"; status=1
fi

echo "== thread sanitizer (concurrency tests)"
if ls frescoline-bridge/tests/*.cpp >/dev/null 2>&1; then
  if BUILD_TARGETS=frescoline_bridge_tests configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_SANITIZE=thread -DBW_BENCH=OFF; then
    TSAN_OPTIONS=halt_on_error=1 run_suite build/tsan -L concurrency || status=1
  else
    echo "tsan build failed"; status=1
  fi
fi

echo "== fuzz targets (clang, a few seconds each from their seed corpora)"
scripts/fuzz.sh 5 || status=1

echo "== main build (RelWithDebInfo, assertions on)"
if configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_suite build/test || status=1
  tail -n 4 build/test/ctest.log
else
  echo "main build failed"; status=1
fi
exit $status
