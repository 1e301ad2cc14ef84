# The demo card built into the desktop program.
add_card(demo demo.s)
