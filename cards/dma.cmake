# The display controller's copies timed as a test program on the console
# times them; measured by tests/video.
add_card(dma_timing dma_timing.s CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/hucard_wait.cfg)
