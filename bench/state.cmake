# Saved states and rewind: save and load times, rewind memory per second of
# play, and the frame rate with rewind on and off.
add_executable(state_bench ${CMAKE_CURRENT_SOURCE_DIR}/state_bench.cpp)
target_link_libraries(state_bench PRIVATE marovane_host)
target_compile_definitions(state_bench PRIVATE MAROVANE_CARDS="${MAROVANE_CARDS_DIR}")
add_dependencies(state_bench cards)
