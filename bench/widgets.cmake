# Drawing costs of the widgets and effects at two window sizes.
add_executable(bench_widgets ${CMAKE_CURRENT_LIST_DIR}/widgets_bench.cpp)
target_link_libraries(bench_widgets PRIVATE qb_widgets qb_render qb_style qb_base qb_platform
                      benchmark::benchmark)
