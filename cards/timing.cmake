# Cards that measure the display controller's timing as a test program on
# the console would, and show their figures; measured by tests/video.
foreach(card status_poll vblank_raster)
  add_card(${card} ${card}.s)
endforeach()
# Two banks: the second, all NOPs, is the slide the interrupts land in.
add_card(vblank_timing vblank_timing.s CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/hucard_slide.cfg)
add_card(latch_sweep latch_sweep.s CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/hucard_slide.cfg)
