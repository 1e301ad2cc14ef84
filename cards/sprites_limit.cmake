# Sprites per line in each width and access width of the measured table,
# with the overflow interrupts; measured by tests/video.
add_card(sprites_per_line sprites_per_line.s)
