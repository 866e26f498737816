# How the Linux program is installed, and its Debian package:
#   cmake --install <build> --prefix /usr     or     cd <build> && cpack -G DEB
# The program finds what it needs from its own place (<prefix>/bin): the
# emulator in <prefix>/share/webgame-shell/ruffle; and a program file in a
# bin folder with that share folder beside it keeps yxq.ini in the user's
# configuration folder rather than beside itself.
include(GNUInstallDirs)

set(WGS_APP_ID io.github.webgameshell.WebgameShell)
set(WGS_HOMEPAGE "https://webgameshell.github.io" CACHE STRING "The project's home page, named by the package's metadata")
set(WGS_RELEASE_DATE 2026-12-13)
set(data ${CMAKE_SOURCE_DIR}/data)

install(TARGETS webgame-shell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/ruffle/ DESTINATION ${CMAKE_INSTALL_DATADIR}/webgame-shell/ruffle
        PATTERN copied.stamp EXCLUDE)
install(FILES ${data}/${WGS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${data}/${WGS_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${WGS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${WGS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The PNG sizes are drawn from the SVG: rsvg-convert -w N -h N webgame-shell.svg.
install(FILES ${data}/icons/webgame-shell.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${data}/icons/${size}x${size}/webgame-shell.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_PACKAGE_NAME webgame-shell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "webgame-shell developers <webgame-shell@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one web game in a window of its own")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows one web game (or any web page) in its own window, as if the game were a program of its own.\nFlash games play through a built-in emulator; each game can have a launcher, settings and logins of its own.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY webgame-shell)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${WGS_HOMEPAGE})
# The libraries from what the program is linked with; beside them what it
# runs or draws with: the Chinese font of its menus and captions, the one
# movies draw their Chinese text with, and the tools of the web engine's
# sandbox (without them the web processes would run unconfined).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-zenhei, fonts-arphic-gbsn00lp, bubblewrap, xdg-dbus-proxy")
include(CPack)
