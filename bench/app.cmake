# One frame of each screen through the controller, and start-up to the first frame.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp)
target_link_libraries(bench_app PRIVATE qb_app benchmark::benchmark)
