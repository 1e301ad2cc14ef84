add_card(robust_counter robust_counter.s)
