# The controller cards: a 6-button pad, a mouse, the console's region bit.
foreach(card controls_pad6 controls_mouse controls_region)
  add_card(${card} ${card}.s)
endforeach()
