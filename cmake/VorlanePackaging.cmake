# Install layout and the Debian package. Included last, once every target exists.
include(GNUInstallDirs)

# The package name first: the documentation folder is named after it.
set(_shell_only OFF)
# No display system and no UI; a build without the UI option has none.
if(DEFINED VORLANE_WITH_X11 AND NOT VORLANE_WITH_X11 AND NOT VORLANE_WITH_WAYLAND
   AND NOT VORLANE_WITH_UI)
  set(_shell_only ON)
endif()
if(_shell_only)
  set(CPACK_PACKAGE_NAME vorlane-agent-shell)
else()
  set(CPACK_PACKAGE_NAME vorlane-agent)
endif()
set(VORLANE_PACKAGE_MAINTAINER "Vorlane developers <developers@vorlane.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_generated})

install(TARGETS vorlane-agent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorlane)
  install(TARGETS vorlane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${_packaging}/vorlane-agent.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/icons/vorlane-agent.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The tray's two status icons, under names of our own in the shared theme.
if(TARGET vorlane_ui)
  install(FILES ${PROJECT_SOURCE_DIR}/agent/ui/icons/laptop.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/status
          RENAME vorlane-agent-waiting.svg)
  install(FILES ${PROJECT_SOURCE_DIR}/agent/ui/icons/laptop-phone.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/status
          RENAME vorlane-agent-connected.svg)
endif()

# Man pages and the changelog go out compressed, as Debian wants them; -n keeps the bytes
# independent of the build time.
find_program(VORLANE_GZIP gzip REQUIRED)
set(_compressed)
foreach(_page vorlane-agent.1 vorlane.1)
  if(_page STREQUAL "vorlane.1" AND NOT TARGET vorlane)
    continue()
  endif()
  add_custom_command(OUTPUT ${_generated}/${_page}.gz
                     COMMAND ${VORLANE_GZIP} -9nc ${_packaging}/man/${_page} > ${_generated}/${_page}.gz
                     DEPENDS ${_packaging}/man/${_page} VERBATIM)
  list(APPEND _compressed ${_generated}/${_page}.gz)
  install(FILES ${_generated}/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${_packaging}/debian/changelog.in ${_generated}/changelog @ONLY)
add_custom_command(OUTPUT ${_generated}/changelog.gz
                   COMMAND ${VORLANE_GZIP} -9nc ${_generated}/changelog > ${_generated}/changelog.gz
                   DEPENDS ${_generated}/changelog VERBATIM)
list(APPEND _compressed ${_generated}/changelog.gz)
add_custom_target(vorlane_packaging_files ALL DEPENDS ${_compressed})
install(FILES ${_packaging}/debian/copyright ${_generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

install(FILES ${_packaging}/completion/vorlane-agent.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vorlane-agent)
if(TARGET vorlane)
  install(FILES ${_packaging}/completion/vorlane.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vorlane)
endif()

# The user unit names the binary by absolute path, so it is written at install time, when the
# prefix is known (cpack installs under /usr, `cmake --install --prefix` wherever it is told).
install(CODE "
  set(VORLANE_INSTALLED_AGENT \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorlane-agent\")
  set(_unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
  configure_file(\"${_packaging}/systemd/vorlane-agent.service.in\"
                 \"\${_unit_dir}/vorlane-agent.service\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/vorlane-agent.service\")
  message(STATUS \"Installing: \${_unit_dir}/vorlane-agent.service\")
")

# cpack -G DEB: vorlane-agent_VERSION_amd64.deb. A build without the desktop parts (no X11,
# Secret Service, logind or UI) is a package of its own name, so it can never be mistaken for
# the full agent; the two conflict since they ship the same files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "The Vorlane developers")
set(CPACK_PACKAGE_CONTACT ${VORLANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(_about "The Vorlane agent runs a WebSocket server through which one paired phone,
a browser or the vorlane command-line client watches the screen as JPEG frames,
moves and clicks the pointer, types, opens a shell in a pseudo-terminal that
survives disconnection, and keeps the computer awake.")
if(_shell_only)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS vorlane-agent)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "phone remote shell for this computer, server build
${_about}
This build serves the shell and keep-awake only: it has no screen, input,
Secret Service or tray support, and needs none of their libraries.")
else()
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS vorlane-agent-shell)
  # Qt loads the tray's SVG icons through a plugin, which no binary links.
  if(TARGET vorlane_ui)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "lets a paired phone see and control this computer
${_about}
A status-area window shows the state, the addresses, the token and a pairing
QR code. On hosts without a desktop it runs as a user service.")
endif()
include(CPack)
