# The Windows program as players get it (included by app/CMakeLists.txt in the
# Windows build):
# - quillbrook.exe carries an icon, its version information and an application
#   manifest as resources (app/windows/);
# - the folder Quillbrook/ of the build holds the exe without its symbols and
#   debug data, and the two faces; Quillbrook-windows.zip holds that folder.
#   The symbols and debug data stay in the build folder for crash reports, in
#   quillbrook.exe.debug, which the shipped exe names with its checksum in its
#   .gnu_debuglink section; bin/quillbrook.exe keeps everything.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The icon, drawn by our own script.
set(QB_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/quillbrook.ico)
add_custom_command(OUTPUT ${QB_ICON_FILE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_icon.py ${QB_ICON_FILE}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_icon.py
  COMMENT "Drawing the program's icon")

# The resource script, with the project's version and the files' paths.
set(QB_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/app/windows/quillbrook.manifest)
set(qb_patch 0)
if(PROJECT_VERSION_PATCH)
  set(qb_patch ${PROJECT_VERSION_PATCH})
endif()
set(QB_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${qb_patch},0")
set(QB_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/quillbrook.rc)
configure_file(${PROJECT_SOURCE_DIR}/app/windows/quillbrook.rc.in ${QB_RESOURCES} @ONLY)
set_source_files_properties(${QB_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${QB_ICON_FILE};${QB_MANIFEST_FILE}")
target_sources(quillbrook PRIVATE ${QB_RESOURCES})

# The folder and its zip.
get_property(default_face GLOBAL PROPERTY QB_DEFAULT_FACE)
get_property(symbol_face GLOBAL PROPERTY QB_SYMBOL_FACE)
set(qb_folder ${CMAKE_BINARY_DIR}/Quillbrook)
set(QB_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/Quillbrook-windows.zip)
set(qb_debug_file ${CMAKE_BINARY_DIR}/quillbrook.exe.debug)
add_custom_command(
  OUTPUT ${QB_WINDOWS_ZIP} ${qb_folder}/quillbrook.exe ${qb_debug_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${qb_folder} ${QB_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qb_folder}
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:quillbrook> ${qb_debug_file}
  # The link holds the debug file's name and checksum; objcopy reads it from
  # the working folder.
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=quillbrook.exe.debug
          $<TARGET_FILE:quillbrook> ${qb_folder}/quillbrook.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${default_face} ${symbol_face} ${qb_folder}/
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QB_WINDOWS_ZIP} --format=zip Quillbrook
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS quillbrook ${default_face} ${symbol_face} qb_default_face qb_symbol_face
  COMMENT "Making the Windows folder and its zip")
add_custom_target(windows_package ALL DEPENDS ${QB_WINDOWS_ZIP})
set_property(GLOBAL PROPERTY QB_WINDOWS_ZIP ${QB_WINDOWS_ZIP})
