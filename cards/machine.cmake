add_card(spine spine.s)
add_card(large_card large_card.s)
