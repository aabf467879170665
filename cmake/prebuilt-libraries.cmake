# The libraries of the browser and Windows builds, which take no pkg-config nor
# Debian -dev package: SDL2, SDL2_ttf and SDL2_mixer are the static libraries of
# scripts/thirdparty.sh (its prefix passed as CMAKE_FIND_ROOT_PATH), nlohmann/json
# is Debian's header-only copy without the rest of /usr/include. The targets keep
# the desktop's names, so the folders' lists serve every build.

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
set(QB_JSON_INCLUDE ${CMAKE_BINARY_DIR}/prebuilt-include)
file(MAKE_DIRECTORY ${QB_JSON_INCLUDE})
file(CREATE_LINK ${QB_JSON_HEADERS} ${QB_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${QB_JSON_INCLUDE})

find_package(Threads REQUIRED)
