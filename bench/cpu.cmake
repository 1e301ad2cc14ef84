# Processor benchmark: our card through cpu_run with the real timer, and the
# same loop on sim65 (a plain 6502) for a side-by-side figure.
find_program(CA65_BENCH ca65)
find_program(LD65_BENCH ld65)
find_program(SIM65 sim65)

add_executable(cpu_bench ${CMAKE_CURRENT_SOURCE_DIR}/cpu_bench.cpp)
target_link_libraries(cpu_bench PRIVATE marovane_core)
target_compile_definitions(cpu_bench PRIVATE MAROVANE_CARDS_DIR="${MAROVANE_CARDS_DIR}")
if(TARGET card_cpu_bench)
  add_dependencies(cpu_bench card_cpu_bench)
endif()

if(CA65_BENCH AND LD65_BENCH AND SIM65)
  set(sim65_programs "")
  foreach(passes 1000 60000)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/sim65_loop_${passes}.o)
    set(prg ${CMAKE_CURRENT_BINARY_DIR}/sim65_loop_${passes})
    add_custom_command(
      OUTPUT ${prg}
      COMMAND ${CA65_BENCH} -t sim6502 -D OUTER=${passes} -o ${obj} ${CMAKE_CURRENT_SOURCE_DIR}/sim65/loop.s
      COMMAND ${LD65_BENCH} -t sim6502 -o ${prg} ${obj} sim6502.lib
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sim65/loop.s
      COMMENT "Building the sim65 loop (${passes} passes)"
      VERBATIM)
    list(APPEND sim65_programs ${prg})
  endforeach()
  add_custom_target(cpu_bench_sim65 DEPENDS ${sim65_programs})
  add_dependencies(cpu_bench cpu_bench_sim65)
  target_compile_definitions(cpu_bench PRIVATE
    SIM65_PATH="${SIM65}"
    SIM65_SHORT="${CMAKE_CURRENT_BINARY_DIR}/sim65_loop_1000"
    SIM65_LONG="${CMAKE_CURRENT_BINARY_DIR}/sim65_loop_60000")
endif()
