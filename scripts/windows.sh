#!/usr/bin/env bash
# The Windows build: the SDL libraries and GoogleTest once per machine
# (scripts/thirdparty.sh windows), then the program and its tests cross-built
# with mingw-w64 into build-windows/.
#   scripts/windows.sh           build the Windows folder build-windows/Quillbrook/
#                                (quillbrook.exe, stripped, and its two faces) and its zip,
#                                build-windows/Quillbrook-windows.zip
#   scripts/windows.sh --test    build everything (the folder and zip too) and run
#                                the tests under Wine, in a Wine prefix of their own
#                                (build-windows/wine/); the shipped zip's test
#                                makes a fresh prefix of its own
#   scripts/windows.sh --no-setup ...   skip scripts/setup.sh (check.sh ran it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
setup=1
if [ "${1:-}" = --no-setup ]; then setup=0; shift; fi
mode=${1:-folder}
case "$mode" in folder | --test) ;; *) echo "usage: $0 [--no-setup] [--test]" >&2; exit 2 ;; esac
jobs=${QB_JOBS:-8}
build=$root/build-windows

[ "$setup" = 1 ] && bash scripts/setup.sh windows
prefix=$(bash scripts/thirdparty.sh windows | tail -n 1)

# Wine's state stays inside the build folder, as for the programs CTest starts
# (cmake/wine-run.sh: its prefix, its HOME, no desktop menu entries, no .NET or
# HTML engine downloads).
wine_home=$build/wine
wine_env() { sh "$root/cmake/wine-run.sh" "$wine_home" --host "$@"; }

# A fresh prefix takes seconds to make; it runs alongside the build.
# A new prefix is finished when the server that wineboot started has ended
# ("wineserver -w"); an existing prefix may have a server left running by an
# earlier session, which -w would wait for for ever.
make_prefix() {
  mkdir -p "$wine_home"
  if [ ! -f "$wine_home/prefix/system.reg" ]; then
    wine_env wineboot -i </dev/null >"$wine_home/wineboot.log" 2>&1 || true
    wine_env wineserver -w
  fi
  local attempt
  for attempt in 1 2 3; do
    wine_env wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 && return 0
    sleep 1
  done
  echo "windows: cannot switch off Wine's crash dialog" >&2
  return 1
}
prefix_job=""
if [ "$mode" = --test ]; then
  make_prefix &
  prefix_job=$!
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix" -DQB_BENCH=OFF >/dev/null

if [ "$mode" = folder ]; then
  # The folder and the zip (cmake/windows-package.cmake).
  cmake --build "$build" -j "$jobs" --target windows_package
  echo "windows: $build/Quillbrook"
  echo "windows: $build/Quillbrook-windows.zip"
  exit 0
fi

cmake --build "$build" -j "$jobs"
wait "$prefix_job"
# Wine's services start with the first program; started here, they do not
# hold ctest's output pipe open (test discovery would wait for them).
# A server still running from the prefix's set-up (or left by an earlier
# session) is ended first, so that the persistent one is ours.
wine_env wineserver -k </dev/null >/dev/null 2>&1 || true
wine_env wineserver -w </dev/null >/dev/null 2>&1 || true
wine_env wineserver -p </dev/null >/dev/null 2>&1 || true
wine_env wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wine_env wineserver -k 2>/dev/null || true' EXIT
# No terminal as standard input: Wine would give the test programs a console.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 </dev/null
