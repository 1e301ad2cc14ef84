add_card(cpu_bench cpu_bench.s)
add_card(transfer_zero transfer_zero.s)
add_card(transfer_long transfer_long.s)
