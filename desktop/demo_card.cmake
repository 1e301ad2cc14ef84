# Turns the built demo card into a C++ array. Run as a script
# (cmake -DEMBED_INPUT=card.pce -DEMBED_OUTPUT=file.cpp -P demo_card.cmake);
# desktop/CMakeLists.txt sets up the step.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
set(bytes "")
if(EMBED_INPUT AND EXISTS "${EMBED_INPUT}")
  file(READ "${EMBED_INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
endif()
file(WRITE "${EMBED_OUTPUT}.tmp"
  "// Made from the demo card at build time.\n"
  "#include \"desktop/demo_card.h\"\n"
  "const unsigned char demo_card_image[] = {\n${bytes}0};\n"
  "const unsigned demo_card_size = sizeof demo_card_image - 1;\n")
file(RENAME "${EMBED_OUTPUT}.tmp" "${EMBED_OUTPUT}")
