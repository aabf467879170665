#!/usr/bin/env bash
# Sets everything up, builds and runs every test: the normal build, then the
# sanitizer build (clang with AddressSanitizer and UndefinedBehaviorSanitizer),
# then a ThreadSanitizer build of the speech and core tests (the SAPI voice and
# the stores' writers have threads of their own), the fuzz targets (optimised,
# with the address and undefined-behaviour sanitizers) for a fixed number of iterations, the browser
# build with its test in headless Chromium, and last the Windows build
# (mingw-w64) with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh check

# The browser build shares nothing with the native ones: it builds alongside
# them (most of its time is single-threaded configure and link steps), at a
# lower priority so the native tests keep their pace, and its test runs at the
# end. A failing step waits for it rather than leave it behind.
mkdir -p build-web
nice -n 10 bash scripts/browser.sh --build >build-web/check.log 2>&1 &
web_build=$!
trap 'wait "$web_build" 2>/dev/null || true' EXIT

echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (sanitizers)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQB_SANITIZE=ON -DQB_FUZZ=OFF -DQB_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build (ThreadSanitizer, speech and core tests)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQB_TSAN=ON -DQB_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target qb_tests_speech qb_tests_core
echo "== speech and core tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L 'speech|core'

echo "== build (fuzz targets: optimised, sanitizers)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQB_SANITIZE=ON -DQB_FUZZ=ON -DQB_TESTS=ON -DQB_BENCH=OFF >/dev/null
# Only the targets and the fixture libraries the speech target loads.
cmake --build build-fuzz -j "$jobs" --target fuzz_settings fuzz_achievements fuzz_speech_text
echo "== fuzz targets"
bash scripts/fuzz.sh build-fuzz 50000
echo "== browser build (Emscripten)"
if ! wait "$web_build"; then
  tail -n 60 build-web/check.log
  echo "check: the browser build failed (build-web/check.log)"
  exit 1
fi
echo "== browser test (headless Chromium)"
node --test tests/web/
echo "== Windows build (mingw-w64) and its tests under Wine"
bash scripts/windows.sh --no-setup --test
echo "check: all passed"
