# Key and shell services with their headless backends, and the headless
# session used by the command-line runner and the tests.
target_sources(marovane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/keys_headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/shell_headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/session.cpp)
