# Video benchmark: frames per second of our sprite card at "1/1", and host
# time per drawn frame for the background, the sprites and the presentation.
add_executable(video_bench ${CMAKE_CURRENT_SOURCE_DIR}/video_bench.cpp)
target_link_libraries(video_bench PRIVATE marovane_headless)
target_compile_definitions(video_bench PRIVATE MAROVANE_CARDS_DIR="${MAROVANE_CARDS_DIR}")
if(TARGET card_video_sprites)
  add_dependencies(video_bench card_video_sprites)
endif()
