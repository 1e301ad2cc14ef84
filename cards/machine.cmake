add_card(spine spine.s)
