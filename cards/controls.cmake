# The controller cards: a 6-button pad, a mouse, the console's region bit,
# and a 6-button pad and a mouse together behind the adapter.
foreach(card controls_pad6 controls_mouse controls_region controls_ports)
  add_card(${card} ${card}.s)
endforeach()
