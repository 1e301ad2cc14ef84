# The wave output stand-in, the platform clock and the headless wave device.
target_sources(marovane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wave_out.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/wave_headless.cpp)
