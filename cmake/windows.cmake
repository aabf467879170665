# The Windows build (cmake/mingw-w64.cmake as the toolchain file): its libraries
# come from cmake/prebuilt-libraries.cmake (GoogleTest too, from the same prefix).

include(${CMAKE_CURRENT_LIST_DIR}/prebuilt-libraries.cmake)

# Wide-character Windows functions by default; no min/max macros over std::min.
# NOGDI: wingdi.h defines ERROR, the name of a log level.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN NOGDI _WIN32_WINNT=0x0601
  SDL_MAIN_HANDLED)
# Every program imports only the system's DLLs: the C and C++ run-times and
# winpthreads are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

# Tests run under Wine with a prefix of their own inside the build folder
# (scripts/windows.sh makes it), never the user's ~/.wine.
set(QB_WINE_RUN sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QB_WINE_RUN})
