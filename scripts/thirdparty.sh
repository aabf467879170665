#!/usr/bin/env bash
# Builds SDL2, freetype, SDL2_ttf and SDL2_mixer as static libraries for a cross
# target from Debian's own source packages, once per machine, into a cache that
# later runs reuse. The last line it prints is the target's install prefix (give
# it to CMake as CMAKE_FIND_ROOT_PATH); everything else goes to standard error.
#
#   scripts/thirdparty.sh <target>
#
# Targets (each a function target_<name> below, setting how CMake runs for it):
#   wasm     the browser build, with Emscripten
#   windows  the 64-bit Windows build, with mingw-w64 (also GoogleTest, from
#            Debian's googletest sources in /usr/src/googletest)
# The sources are fetched once and shared by every target.
#
# Cache: $QB_THIRDPARTY_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/quillbrook/thirdparty,
# holding src/ and one folder per target (prefix/, build/, logs/). A target is
# rebuilt when its sources, its compiler or the options below change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/thirdparty.sh <target>}
cache=${QB_THIRDPARTY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillbrook/thirdparty}
jobs=${QB_JOBS:-8}
log() { echo "thirdparty: $*" >&2; }
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# Source package -> the pattern of its unpacked folder.
packages=(libsdl2 freetype libsdl2-ttf libsdl2-mixer)
declare -A folder_glob=([libsdl2]='libsdl2-[0-9]*' [freetype]='freetype-[0-9]*'
                        [libsdl2-ttf]='libsdl2-ttf-[0-9]*' [libsdl2-mixer]='libsdl2-mixer-[0-9]*')

# CMake options of each library, the same for every target; a target adds its own
# in extra_<lib>. Only what the game uses is built: no shared libraries, samples
# or tests; freetype without its optional compressors and shapers.
common_sdl2=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF)
common_freetype=(-DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON
  -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
common_ttf=(-DBUILD_SHARED_LIBS=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
  -DSDL2TTF_SAMPLES=OFF)
common_mixer=(-DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF
  -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MOD=OFF
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC_LIBFLAC=OFF -DSDL2MIXER_MP3_MPG123=OFF)

# The browser build: Emscripten's CMake wrapper. It never plays a music file and
# makes its effects from samples, so the mixer keeps only WAVE.
target_wasm() {
  command -v emcmake >/dev/null || { log "emcmake missing: run scripts/setup.sh"; exit 1; }
  export NODE_PATH=/usr/share/nodejs  # Debian's acorn, which emcc's optimiser needs
  cmake_cmd=(emcmake cmake)
  # Each feature check reruns the toolchain file; handing it the versions it
  # would otherwise ask emcc for saves a compiler start per check.
  cross_args=(-DCMAKE_TRY_COMPILE_PLATFORM_VARIABLES="CMAKE_C_COMPILER_VERSION;CMAKE_CXX_COMPILER_VERSION;EMSCRIPTEN_VERSION")
  compiler_id="emcc $(emcc -dumpversion)"
  extra_sdl2=()
  extra_freetype=()
  extra_ttf=()
  extra_mixer=(-DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_VORBIS=OFF)
}

# The Windows build: mingw-w64's -posix compilers through the project's toolchain
# file. The mixer keeps its built-in decoders (no outside libraries); the test
# programs also need GoogleTest built for the target.
target_windows() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    { log "x86_64-w64-mingw32-g++-posix missing: run scripts/setup.sh"; exit 1; }
  local toolchain=$root/cmake/mingw-w64.cmake
  cmake_cmd=(cmake)
  cross_args=()
  run_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  compiler_id="mingw-w64 $(x86_64-w64-mingw32-g++-posix -dumpversion) $(sha256sum <"$toolchain" | cut -c1-16)"
  extra_sdl2=()
  extra_freetype=()
  extra_ttf=()
  extra_mixer=()
  extra_libs=(gtest)
  src_gtest=/usr/src/googletest
  [ -f "$src_gtest/CMakeLists.txt" ] || { log "$src_gtest missing: run scripts/setup.sh (googletest)"; exit 1; }
  common_gtest=(-DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
  extra_gtest=()
}
# A further target is one more function like these: cmake_cmd, cross_args (part
# of the cache key), run_args (not), compiler_id, its extra_<lib> options and any
# extra_libs with their src_<lib> and common_<lib>.

run_args=()
extra_libs=()
declare -F "target_$target" >/dev/null || { log "unknown target '$target'"; exit 2; }
"target_$target"

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build at a time per machine; a second run waits, then reuses it

# Lets apt-get fetch source packages: deb-src lines for the repositories the
# machine already uses, added once.
enable_deb_src() {
  if apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Package:'; then return; fi
  log "adding deb-src lines for the configured repositories"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/quillbrook-deb-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/quillbrook-deb-src.list >/dev/null
  fi
  $sudo apt-get update -qq
}

# The unpacked source folder of a package (the newest, if several), or nothing.
source_dir() {
  find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "${folder_glob[$1]}" | sort -V | tail -n 1
}

fetch_sources() {
  mkdir -p "$cache/src"
  local missing=()
  for p in "${packages[@]}"; do [ -n "$(source_dir "$p")" ] || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return
  enable_deb_src
  log "fetching sources: ${missing[*]}"
  # As root apt warns that the download runs unsandboxed; that is harmless here.
  (cd "$cache/src" && apt-get source -qq "${missing[@]}" 2>&1 | grep -v 'unsandboxed\|^dpkg-source: info' >&2 || true)
  for p in "${missing[@]}"; do
    [ -n "$(source_dir "$p")" ] || { log "apt-get source $p failed"; exit 1; }
  done
}

fetch_sources
src_sdl2=$(source_dir libsdl2)
src_freetype=$(source_dir freetype)
src_ttf=$(source_dir libsdl2-ttf)
src_mixer=$(source_dir libsdl2-mixer)

# What a library is built from: its source folder, the compiler and its options.
lib_key() {
  local src=src_$1 common=common_$1[@] extra=extra_$1[@] version=""
  # A source outside the cache (GoogleTest's) is named by its Debian package.
  [ "$1" = gtest ] && version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null)
  local words=("$(basename "${!src}")$version" "$compiler_id" "${!common}" "${!extra}")
  echo "${words[*]}"
}

dir=$cache/$target
prefix=$dir/prefix
key=$(
  for lib in sdl2 freetype ttf mixer "${extra_libs[@]}"; do lib_key "$lib"; done
  echo "${cross_args[*]}"
)
if [ -f "$prefix/.key" ] && [ "$(cat "$prefix/.key")" = "$key" ]; then
  echo "$prefix"
  exit 0
fi

log "building for $target into $prefix"
rm -rf "$prefix" "$dir/build" "$dir/logs"
mkdir -p "$prefix" "$dir/build" "$dir/logs"

# Feature checks already answered for this exact library and compiler, kept in
# cmake/thirdparty/<target>-<lib>.cmake. SDL's ~160 checks take over four
# minutes with emcc; their answers cut that to seconds. A seed whose key line
# does not match is ignored and the checks run as usual.
seed_args() {
  local lib=$1 seed=$root/cmake/thirdparty/$target-$1.cmake
  [ -f "$seed" ] && [ "$(sed -n 's/^# key: //p' "$seed")" = "$(lib_key "$lib")" ] && echo "-C$seed"
  return 0
}

# Configures, builds and installs one library; its output goes to logs/<lib>.log.
build_lib() {
  local lib=$1 src=src_$1 common=common_$1[@] extra=extra_$1[@]
  local out=$dir/logs/$lib.log start=$SECONDS seed
  seed=$(seed_args "$lib")
  {
    "${cmake_cmd[@]}" ${seed:+"$seed"} -S "${!src}" -B "$dir/build/$lib" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
      "${cross_args[@]}" "${run_args[@]}" "${!common}" "${!extra}" &&
      cmake --build "$dir/build/$lib" -j "$jobs" --target install
  } >"$out" 2>&1 || { log "$lib failed; the end of $out:"; tail -n 30 "$out" >&2; return 1; }
  log "$lib done in $((SECONDS - start)) s${seed:+ (feature checks from the seed)}"
  if [ -z "$seed" ]; then
    write_seed "$lib"
    if [ -f "$root/cmake/thirdparty/$target-$lib.cmake" ]; then
      log "$lib: the seed in cmake/thirdparty/ is for another version; fresh answers: $dir/build/$lib-seed.cmake"
    fi
  fi
}

# After a configure that ran its checks, keeps their answers beside the build,
# ready to be copied into cmake/thirdparty/ should the seed be missing or stale.
write_seed() {
  local lib=$1 out=$dir/build/$1-seed.cmake
  {
    echo "# Answers of the feature checks, for the configure of one library (scripts/thirdparty.sh)."
    echo "# key: $(lib_key "$lib")"
    sed -nE 's/^(HAVE_[A-Za-z0-9_]*|LIBC_IS_GLIBC|STDC_HEADERS):INTERNAL=(.*)$/set(\1 "\2" CACHE INTERNAL "")/p' \
      "$dir/build/$lib/CMakeCache.txt"
  } >"$out"
}

# SDL and freetype are independent; SDL_ttf needs both, SDL_mixer needs SDL.
# Each pair runs at once; a failure in either stops after both have ended.
build_pair() {
  local failed=0
  build_lib "$1" & local first=$!
  build_lib "$2" & local second=$!
  wait "$first" || failed=1
  wait "$second" || failed=1
  return "$failed"
}
# Libraries of a target's own (GoogleTest) need none of the others: they build
# alongside.
extra_pids=()
for lib in "${extra_libs[@]}"; do
  build_lib "$lib" &
  extra_pids+=($!)
done
extra_failed=0
build_pair sdl2 freetype || extra_failed=1
[ "$extra_failed" = 1 ] || build_pair mixer ttf || extra_failed=1
for pid in "${extra_pids[@]}"; do wait "$pid" || extra_failed=1; done
[ "$extra_failed" = 0 ] || exit 1

echo "$key" >"$prefix/.key"
echo "$prefix"
