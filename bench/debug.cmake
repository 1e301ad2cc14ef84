# The debugger's cost: frames per second with nothing armed, with
# breakpoints armed and with the trace on.
add_executable(debug_bench ${CMAKE_CURRENT_SOURCE_DIR}/debug_bench.cpp)
target_link_libraries(debug_bench PRIVATE marovane_debug)
