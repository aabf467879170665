#!/usr/bin/env bash
# Installs the Debian packages one of the project's commands needs.
#   scripts/setup.sh [PROFILE]        installs PROFILE's packages (default: check)
#   scripts/setup.sh --list PROFILE   prints PROFILE's packages, one a line
# Profiles:
#   play     the native build and what the game needs at run time (scripts/play.sh)
#   browser  the browser build and its test in headless Chromium (scripts/browser.sh)
#   windows  the Windows build and its tests under Wine (scripts/windows.sh)
#   check    everything: all of the above and the test tools (scripts/check.sh)
# Idempotent: when everything is already installed it only checks and returns.
set -euo pipefail

# What every build needs: the build tools, the JSON headers and the two faces
# the build bundles beside the program.
common=(
  build-essential cmake ninja-build
  nlohmann-json3-dev
  fonts-wqy-microhei fonts-symbola
)
# The native build (SDL, zlib for the screenshots tool) and the game's run-time
# needs: the speech service our ole32.dll talks to, and its espeak-ng module.
play=(
  pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev zlib1g-dev
  speech-dispatcher speech-dispatcher-espeak-ng
)
# The browser build and its test: Emscripten, the face cutter, Chromium, node
# (npm and Playwright below).
browser=(
  emscripten fonttools python3 chromium nodejs
)
# The Windows build and its tests: mingw-w64 (the -posix compilers), Wine,
# GoogleTest's sources (built for Windows), Python for the icon and the
# resource test.
windows=(
  g++-mingw-w64-x86-64-posix wine wine64
  googletest python3
)
# Only the tests need these: the sanitizer builds, GoogleTest and Google
# Benchmark, the end-to-end tests' X server, window manager and input tools,
# a face without Latin glyphs for the font table's tests.
tests=(
  clang-14 libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool libx11-dev openbox
  fonts-droid-fallback
  ibus ibus-libpinyin dbus-x11
)

# The packages of a profile, one a line, each once.
profile_packages() {
  local groups
  case "$1" in
    play) groups=(common play) ;;
    browser) groups=(common browser) ;;
    windows) groups=(common windows) ;;
    check) groups=(common play browser windows tests) ;;
    *) echo "setup: unknown profile '$1' (play, browser, windows or check)" >&2; return 2 ;;
  esac
  local g list
  for g in "${groups[@]}"; do
    list="$g[@]"
    printf '%s\n' "${!list}"
  done | awk '!seen[$0]++'
}

if [ "${1:-}" = --list ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --list PROFILE" >&2; exit 2; }
  profile_packages "$2"
  exit 0
fi
[ $# -le 1 ] || { echo "usage: $0 [PROFILE] | --list PROFILE" >&2; exit 2; }
profile=${1:-check}
mapfile -t packages < <(profile_packages "$profile")
[ ${#packages[@]} -gt 0 ] || exit 2

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup ($profile): all ${#packages[@]} packages present"
else
  echo "setup ($profile): installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Playwright for the browser test, into the project's own tools folder, as the
# lock file pins it (it drives Debian's Chromium; it downloads no browser).
case "$profile" in
  browser | check)
    tools=$(cd "$(dirname "$0")/../tools" && pwd)
    if ! cmp -s "$tools/package-lock.json" "$tools/node_modules/.installed-lock.json"; then
      # A node that is not Debian's may bring its own npm.
      command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
      (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error &&
        cp package-lock.json node_modules/.installed-lock.json)
    fi
    ;;
esac
