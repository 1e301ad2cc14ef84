# The demo card built into the desktop program.
add_card(demo demo.s)
# Run-ahead's tests: a press shows in the next picture.
add_card(pad_colour pad_colour.s)
