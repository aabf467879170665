# The application: controller, start-up and main loops, and the executable.
qb_library(qb_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media.cpp ${CMAKE_CURRENT_LIST_DIR}/game_controller.cpp
          ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  DEPS qb_screens qb_audio qb_core qb_widgets qb_style qb_base qb_platform
       PkgConfig::SDL2 PkgConfig::SDL2_TTF PkgConfig::SDL2_MIXER)

add_executable(quillbrook ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(quillbrook PRIVATE qb_app)
