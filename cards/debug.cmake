# The debugger's target, with its labels as ld65 writes them.
add_card(debug_target debug_target.s LABELS)
