# Saved states, rewind and run-ahead: save and load times, rewind memory per
# second of play, the frame rate with rewind on and off, and the cost of a
# displayed frame run one or two frames ahead.
add_executable(state_bench ${CMAKE_CURRENT_SOURCE_DIR}/state_bench.cpp)
target_link_libraries(state_bench PRIVATE marovane_headless)
target_compile_definitions(state_bench PRIVATE MAROVANE_CARDS="${MAROVANE_CARDS_DIR}")
add_dependencies(state_bench cards)
