# The browser build (emcmake, Emscripten): its libraries come from
# cmake/prebuilt-libraries.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/prebuilt-libraries.cmake)

# The program relies on C++ exceptions; Emscripten leaves them out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# WebAssembly's 128-bit SIMD (in every current browser), to which Emscripten
# maps the SSE2 intrinsics: the drawing layer's fast paths run in the page too.
add_compile_options(-msimd128 -msse2)
add_link_options(-msimd128)
# The page's files are sent compressed: copies made at the build (tools/compress.mjs).
find_program(QB_NODE node REQUIRED)
# emcc's optimiser runs acorn under node; Debian keeps it in its own module path.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# qb_browser_page(<target>): links <target> as the page's program, with the
# default and symbol faces preloaded, into ${CMAKE_BINARY_DIR}/web beside the page.
function(qb_browser_page target)
  set(web ${CMAKE_BINARY_DIR}/web)
  set(page ${PROJECT_SOURCE_DIR}/platform/web)
  configure_file(${page}/index.html ${web}/index.html COPYONLY)
  get_property(face GLOBAL PROPERTY QB_DEFAULT_FACE)
  get_filename_component(face_name ${face} NAME)
  get_property(symbols GLOBAL PROPERTY QB_SYMBOL_FACE)
  get_filename_component(symbols_name ${symbols} NAME)
  set_target_properties(${target} PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${web}
    LINK_DEPENDS "${face};${symbols};${page}/library_funcs.json;${page}/library_audio.js")
  add_dependencies(${target} qb_default_face qb_symbol_face)
  target_link_options(${target} PRIVATE
    -sALLOW_MEMORY_GROWTH=1
    -sENVIRONMENT=web
    # One frame loop that hands control to the browser at every frame's end.
    -sASYNCIFY=1
    -sASYNCIFY_STACK_SIZE=65536
    -sEXPORTED_FUNCTIONS=_main,_quillbrook_main,_malloc,_free
    -sEXPORTED_RUNTIME_METHODS=ccall
    # Helpers SDL's audio and timers call that Emscripten adds only for its own
    # SDL port; a file, since a "$" on the command line does not survive Ninja.
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${page}/library_funcs.json
    --js-library=${page}/library_audio.js
    --preload-file=${face}@/${face_name}
    --preload-file=${symbols}@/${symbols_name})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QB_NODE} ${PROJECT_SOURCE_DIR}/tools/compress.mjs ${web}
    COMMENT "Compressing the page's files (gzip, brotli)"
    VERBATIM)
endfunction()
