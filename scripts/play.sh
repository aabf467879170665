#!/usr/bin/env bash
# Sets everything up, builds a release build and starts the game in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF -DQB_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target quillbrook
exec build-release/bin/quillbrook "$@"
