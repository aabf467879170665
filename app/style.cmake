# The font table and the bundled default face. The face must cover both the
# Chinese texts and Latin letters and digits ("KEY READY!", percentages):
# WenQuanYi Micro Hei does; Droid Sans Fallback has no Latin glyphs at all.
set(QB_DEFAULT_FACE_SOURCE /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
if(NOT EXISTS ${QB_DEFAULT_FACE_SOURCE})
  message(FATAL_ERROR "Default face ${QB_DEFAULT_FACE_SOURCE} is missing: run scripts/setup.sh "
                      "(package fonts-wqy-microhei)")
endif()
set(QB_DEFAULT_FACE ${CMAKE_BINARY_DIR}/bin/quillbrook-default-face.ttc)
add_custom_command(OUTPUT ${QB_DEFAULT_FACE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QB_DEFAULT_FACE_SOURCE} ${QB_DEFAULT_FACE}
  DEPENDS ${QB_DEFAULT_FACE_SOURCE}
  COMMENT "Bundling the default face")
add_custom_target(qb_default_face DEPENDS ${QB_DEFAULT_FACE})

qb_library(qb_style
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fonts.cpp
  DEPS PkgConfig::SDL2 PkgConfig::SDL2_TTF)
add_dependencies(qb_style qb_default_face)
