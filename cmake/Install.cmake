# What `cmake --install` and the Debian package place, relative to the install prefix:
#   lib/vx7/                 the four programs, and the browser settings vx7.exe reads beside it
#   bin/vx7, bin/vx7-updater the launcher (which starts the newest installed vx7.exe with its
#                            arguments) and the update service, by name
#   share/applications/      the desktop entry, also the handler of "vx7-sso:" addresses
#   share/icons/hicolor/     the icon
#   lib/systemd/system/      the update service's unit
# The desktop entry and the unit name the programs by name, found on the PATH, so that the same
# files serve under any prefix whose bin folder is on it (/usr, /usr/local).
set(vx7_program_dir lib/vx7)
install(TARGETS vx7 updater tumbleguard bootstrapper RUNTIME DESTINATION ${vx7_program_dir})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/webview2.conf DESTINATION ${vx7_program_dir}/runtimes/webview2)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${vx7_program_dir}/bootstrapper.exe \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/vx7\" SYMBOLIC)
  file(CREATE_LINK ../${vx7_program_dir}/updater.exe \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/vx7-updater\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/vx7, bin/vx7-updater\")
")
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/vx7.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/webapp/img/logo.svg DESTINATION share/icons/hicolor/scalable/apps RENAME vx7.svg)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/vx7-updater.service DESTINATION lib/systemd/system)

set(CPACK_PACKAGE_NAME vx7)
set(CPACK_PACKAGE_VENDOR Valmerik)
set(CPACK_PACKAGE_CONTACT "Valmerik <support@valmerik.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dictionary program for the Varnel dictionaries, online and offline")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, xdg-utils")
include(CPack)
