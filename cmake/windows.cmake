# The Windows build (cmake/mingw-w64.cmake as the toolchain file): the libraries
# the desktop build takes from pkg-config and Debian come from elsewhere here.
#  - SDL2, SDL2_ttf, SDL2_mixer and GoogleTest: the static libraries that
#    scripts/thirdparty.sh windows builds; pass its prefix as CMAKE_FIND_ROOT_PATH.
#  - nlohmann/json: Debian's header-only copy, without the rest of /usr/include.
# The targets keep the desktop's names, so the folders' lists serve both builds.

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
foreach(pair "SDL2;SDL2::SDL2-static" "SDL2_TTF;SDL2_ttf::SDL2_ttf-static"
             "SDL2_MIXER;SDL2_mixer::SDL2_mixer-static")
  list(GET pair 0 name)
  list(GET pair 1 lib)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::${name} INTERFACE ${lib})
endforeach()

set(QB_JSON_HEADERS /usr/include/nlohmann)
if(NOT EXISTS ${QB_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "${QB_JSON_HEADERS}/json.hpp is missing: run scripts/setup.sh (nlohmann-json3-dev)")
endif()
set(QB_JSON_INCLUDE ${CMAKE_BINARY_DIR}/windows-include)
file(MAKE_DIRECTORY ${QB_JSON_INCLUDE})
file(CREATE_LINK ${QB_JSON_HEADERS} ${QB_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${QB_JSON_INCLUDE})

find_package(Threads REQUIRED)

# Wide-character Windows functions by default; no min/max macros over std::min.
# NOGDI: wingdi.h defines ERROR, the name of a log level.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN NOGDI _WIN32_WINNT=0x0601
  SDL_MAIN_HANDLED)
# Every program imports only the system's DLLs: the C and C++ run-times and
# winpthreads are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

# Tests run under Wine with a prefix of their own inside the build folder
# (scripts/windows.sh makes it), never the user's ~/.wine.
set(QB_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix CACHE PATH "Wine prefix of the tests")
set(QB_WINE_ENV WINEPREFIX=${QB_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d" HOME=${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${QB_WINE_ENV} wine)
