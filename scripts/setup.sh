#!/usr/bin/env bash
# Installs every Debian package Quillbrook needs to build, run and test.
# Idempotent: when everything is already installed it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev
  nlohmann-json3-dev
  fonts-wqy-microhei fonts-droid-fallback fonts-symbola
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng
  xvfb xdotool libx11-dev openbox
  # the browser build and its test: Emscripten, the face cutter, Chromium, node
  emscripten fonttools chromium nodejs
  # the Windows build and its tests: mingw-w64 (the -posix compilers), Wine
  g++-mingw-w64-x86-64-posix wine wine64
  ibus ibus-libpinyin dbus-x11  # the input-method end-to-end test: IBus and its pinyin engine on a D-Bus session of its own
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
else
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Playwright for the browser test, into the project's own tools folder, as the
# lock file pins it (it drives Debian's Chromium; it downloads no browser).
tools=$(cd "$(dirname "$0")/../tools" && pwd)
if ! cmp -s "$tools/package-lock.json" "$tools/node_modules/.installed-lock.json"; then
  command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
