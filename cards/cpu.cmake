add_card(cpu_bench cpu_bench.s)
