# Cards that measure the display controller's timing as a test program on
# the console would, and show their figures; measured by tests/video.
foreach(card status_poll vblank_raster)
  add_card(${card} ${card}.s)
endforeach()
