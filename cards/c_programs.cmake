# Test programs in C, built with cc65's own target for the console
# (cl65 -t pce), with their labels (-Ln). The broken copy of a test is the
# same source with BROKEN defined: the runner's tests see it fail.
find_program(CL65 cl65)
function(add_c_card name source)
  cmake_parse_arguments(C_CARD "" "" "DEFINES" ${ARGN})
  if(NOT CL65)
    return()
  endif()
  set(obj ${MAROVANE_CARDS_DIR}/${name}.o)
  set(out ${MAROVANE_CARDS_DIR}/${name}.pce)
  set(labels ${MAROVANE_CARDS_DIR}/${name}.lbl)
  set(defines)
  foreach(d ${C_CARD_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  # cl65 keeps its intermediate files beside the source, under the source's
  # name: each card compiles a copy of its own, so that two cards of one
  # source built at once do not share them, and nothing lands in the sources.
  set(copy ${MAROVANE_CARDS_DIR}/${name}.c)
  add_custom_command(
    OUTPUT ${out} ${labels}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MAROVANE_CARDS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${CL65} -t pce -O ${defines} -c -o ${obj} ${copy}
    COMMAND ${CL65} -t pce -o ${out} -Ln ${labels} ${obj}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compiling card ${name}.pce"
    VERBATIM)
  add_custom_target(card_${name} DEPENDS ${out})
  add_dependencies(cards card_${name})
endfunction()

add_c_card(sum_test c/sum_test.c)
add_c_card(sum_test_broken c/sum_test.c DEFINES BROKEN)
