add_card(cpu_bench cpu_bench.s)
add_card(idle_loops idle_loops.s)
