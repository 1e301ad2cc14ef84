# Input sampling, the emulation thread, the headless runner, picture and
# sound files, and the marovane program itself.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

target_sources(marovane_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_out.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/states.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rewind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_ahead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_files.cpp)
target_link_libraries(marovane_host PUBLIC PNG::PNG PkgConfig::SNDFILE PkgConfig::ZSTD)

add_executable(marovane ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(marovane PRIVATE marovane_host)
# The program sits at the top of the build folder, where the README's
# commands and people look for it.
set_target_properties(marovane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The window mode comes with the desktop front end, which brings the
# definition MAROVANE_HAS_DESKTOP; without it the program is the headless
# runner alone.
if(TARGET marovane_desktop)
  target_link_libraries(marovane PRIVATE marovane_desktop)
endif()
