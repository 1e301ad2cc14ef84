# The desktop program's window, menu, settings file and key bindings, and the
# demo card built into it. Part of the desktop library, so that only the
# program links SDL.
if(TARGET marovane_desktop)
  find_program(CA65 ca65)
  find_program(LD65 ld65)
  if(NOT MAROVANE_CARDS_DIR)
    set(MAROVANE_CARDS_DIR ${CMAKE_BINARY_DIR}/cards)
  endif()
  set(demo_image ${MAROVANE_CARDS_DIR}/demo.pce)
  set(demo_source ${CMAKE_BINARY_DIR}/generated/demo_card_image.cpp)
  if(CA65 AND LD65)
    set(demo_depends DEPENDS ${demo_image} ${CMAKE_CURRENT_LIST_DIR}/demo_card.cmake)
    set(demo_input ${demo_image})
  else()
    set(demo_depends DEPENDS ${CMAKE_CURRENT_LIST_DIR}/demo_card.cmake)
    set(demo_input "")
  endif()
  add_custom_command(
    OUTPUT ${demo_source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${demo_input} -DEMBED_OUTPUT=${demo_source}
            -P ${CMAKE_CURRENT_LIST_DIR}/demo_card.cmake
    ${demo_depends}
    COMMENT "Embedding the demo card"
    VERBATIM)
  # The rule lives in this folder; the target that runs it ties it to the
  # library defined in platform/.
  add_custom_target(demo_card_source DEPENDS ${demo_source})
  add_dependencies(marovane_desktop demo_card_source)
  target_sources(marovane_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/machine_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/demo_card.cpp
    ${demo_source})
  if(CA65 AND LD65)
    # card_demo is made by cards/host.cmake, read after this folder.
    add_dependencies(demo_card_source card_demo)
  endif()
endif()
