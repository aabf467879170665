#!/usr/bin/env bash
# The browser build: the SDL libraries once per machine (scripts/thirdparty.sh
# wasm), then the program and its page with emcmake into build-web/.
#   scripts/browser.sh           build, then serve build-web/web on 127.0.0.1 and print the address
#   scripts/browser.sh --build   build only
#   scripts/browser.sh --test    build, then run the end-to-end test in headless Chromium
# PORT=8000 scripts/browser.sh serves on a chosen port (default: a free one).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-serve}
case "$mode" in serve | --build | --test) ;; *) echo "usage: $0 [--build|--test]" >&2; exit 2 ;; esac

bash scripts/setup.sh browser
export NODE_PATH=/usr/share/nodejs  # Debian's acorn, which emcc's optimiser needs
prefix=$(bash scripts/thirdparty.sh wasm | tail -n 1)
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DQB_TESTS=OFF -DQB_BENCH=OFF >/dev/null
cmake --build build-web -j "${QB_JOBS:-8}" --target quillbrook

case "$mode" in
  serve) exec node tools/serve.mjs build-web/web "${PORT:-0}" ;;
  --test) node --test tests/web/ ;;
esac
