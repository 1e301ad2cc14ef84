# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of the same files. Included at the end of the top-level list, after
# every target it names.
include(GNUInstallDirs)

# The desktop entry, icon, AppStream and MIME files are named after it.
set(MAROVANE_APP_ID org.marovane.Marovane)
# Debian's RetroArch looks for cores in the multiarch library folder even
# under /usr, where GNUInstallDirs would pick it only for that prefix.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(libretro_default lib/${CMAKE_LIBRARY_ARCHITECTURE}/libretro)
else()
  set(libretro_default ${CMAKE_INSTALL_LIBDIR}/libretro)
endif()
set(MAROVANE_INSTALL_LIBRETRODIR ${libretro_default} CACHE STRING "Folder for the libretro core, under the prefix")

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})
configure_file(${CMAKE_CURRENT_LIST_DIR}/marovane.desktop.in
  ${packaging_out}/${MAROVANE_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/marovane.metainfo.xml.in
  ${packaging_out}/${MAROVANE_APP_ID}.metainfo.xml @ONLY)

# The manual page is the program's own --help and --version with the
# sections they lack; gzipped, as Debian keeps manual pages.
find_program(HELP2MAN help2man)
find_program(RSVG_CONVERT rsvg-convert)
set(packaging_outputs "")
if(HELP2MAN)
  add_custom_command(
    OUTPUT ${packaging_out}/marovane.6.gz
    COMMAND ${HELP2MAN} --no-info --section=6 --include=${CMAKE_CURRENT_LIST_DIR}/marovane.h2m
            --output=${packaging_out}/marovane.6 $<TARGET_FILE:marovane>
    COMMAND gzip -9nf ${packaging_out}/marovane.6
    DEPENDS marovane ${CMAKE_CURRENT_LIST_DIR}/marovane.h2m
    COMMENT "Writing the manual page from marovane --help"
    VERBATIM)
  list(APPEND packaging_outputs ${packaging_out}/marovane.6.gz)
else()
  message(WARNING "help2man not found: the manual page is not made or installed")
endif()
if(RSVG_CONVERT)
  add_custom_command(
    OUTPUT ${packaging_out}/${MAROVANE_APP_ID}.png
    COMMAND ${RSVG_CONVERT} --width=256 --height=256 --output=${packaging_out}/${MAROVANE_APP_ID}.png
            ${CMAKE_CURRENT_LIST_DIR}/marovane.svg
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/marovane.svg
    COMMENT "Rendering the 256 x 256 icon"
    VERBATIM)
  list(APPEND packaging_outputs ${packaging_out}/${MAROVANE_APP_ID}.png)
else()
  message(WARNING "rsvg-convert not found (librsvg2-bin): the 256 x 256 icon is not made or installed")
endif()
add_custom_target(packaging_files ALL DEPENDS ${packaging_outputs})

install(TARGETS marovane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET marovane_libretro)
  install(TARGETS marovane_libretro LIBRARY DESTINATION ${MAROVANE_INSTALL_LIBRETRODIR})
  install(FILES ${CMAKE_BINARY_DIR}/marovane_libretro.info DESTINATION ${CMAKE_INSTALL_DATADIR}/libretro/info)
endif()
install(FILES ${packaging_out}/${MAROVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/marovane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${MAROVANE_APP_ID}.svg)
if(RSVG_CONVERT)
  install(FILES ${packaging_out}/${MAROVANE_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
install(FILES ${packaging_out}/${MAROVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/marovane-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${MAROVANE_APP_ID}.xml)
if(HELP2MAN)
  install(FILES ${packaging_out}/marovane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian reads a package's licence from copyright and its history from
# changelog.gz in the same folder: the package carries those, a plain
# install the LICENSE file instead.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
set(CPACK_PACKAGE_CONTACT "The Marovane developers <maintainers@marovane.invalid>")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_out}/changelog.gz
  COMMAND gzip -9nkf ${packaging_out}/changelog
  DEPENDS ${packaging_out}/changelog
  VERBATIM)
add_custom_target(packaging_changelog ALL DEPENDS ${packaging_out}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME copyright COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: `cmake --build build --target package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marovane)
set(CPACK_PACKAGE_VENDOR "The Marovane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the PC Engine home console for HuCard games")
set(CPACK_PACKAGE_DESCRIPTION "Marovane runs .pce card images of HuCard games in a window with a menu
bar (SDL2 and Dear ImGui), or headless from the command line for tests and
scripts. Saved games, save states, rewind, run-ahead, game controllers and
up to five pads. A libretro core for RetroArch comes with it.")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian files emulators under otherosfs; games proper go to /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# Their checks, after the rules they check.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
