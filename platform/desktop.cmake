# The desktop backends of the platform layer and the window system stand-in,
# on SDL2 with Dear ImGui. Built only when the libraries are there.
if(MAROVANE_DESKTOP)
  find_package(SDL2 QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(IMGUI QUIET imgui)
  endif()
  # Debian ships the ImGui backends as sources only; we build the two we use.
  set(MAROVANE_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends
      CACHE PATH "Folder with imgui_impl_sdl.cpp and imgui_impl_sdlrenderer.cpp")
  if(SDL2_FOUND AND IMGUI_FOUND
     AND EXISTS ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdl.cpp
     AND EXISTS ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdlrenderer.cpp)
    file(GLOB desktop_sources ${CMAKE_CURRENT_SOURCE_DIR}/desktop/*.cpp)
    add_library(marovane_desktop STATIC ${desktop_sources}
      ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdl.cpp
      ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdlrenderer.cpp)
    # Their code is not ours to keep warning-free.
    set_source_files_properties(
      ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdl.cpp
      ${MAROVANE_IMGUI_BACKENDS}/imgui_impl_sdlrenderer.cpp
      PROPERTIES COMPILE_OPTIONS "-w")
    target_include_directories(marovane_desktop PUBLIC ${IMGUI_INCLUDE_DIRS} /usr/include/imgui/backends)
    target_link_libraries(marovane_desktop PUBLIC marovane_host marovane_platform SDL2::SDL2 ${IMGUI_LINK_LIBRARIES})
    target_compile_definitions(marovane_desktop PUBLIC MAROVANE_HAS_DESKTOP=1)
    # Only to learn a window's real size under X; SDL brings the library.
    find_package(X11 QUIET)
    if(X11_FOUND)
      target_link_libraries(marovane_desktop PRIVATE X11::X11)
      target_compile_definitions(marovane_desktop PRIVATE MAROVANE_HAS_X11=1)
    endif()
  else()
    message(STATUS "Desktop front end not built: needs SDL2, imgui (pkg-config) and the ImGui SDL backends")
  endif()
endif()
