# The game display library stand-in and its headless backend.
target_sources(marovane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/gx_headless.cpp)
