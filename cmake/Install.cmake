# What `cmake --install` and the Debian package place, relative to the install prefix:
#   lib/vx7/                 the four programs, the browser settings vx7.exe reads beside it, and
#                            a link to the desktop entry, where the program finds its own name,
#                            icon and window class (for its autostart entry)
#   bin/vx7, bin/vx7-updater the launcher (which starts the newest installed vx7.exe with its
#                            arguments) and the update service
#   share/applications/      the desktop entry, also the handler of "vx7-sso:" addresses
#   share/icons/hicolor/     the icon, at 16, 24, 32 and 48 pixels and scalable
#   share/man/, share/doc/vx7/   the manual pages, the copyright and the changelog
#   lib/systemd/system/      the update service's unit
# The desktop entry and the unit are written at install time with the absolute paths of the
# installed programs: systemd does not search the PATH, and a prefix need not be on it.
set(vx7_program_dir lib/vx7)
set(vx7_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(vx7_package_files ${PROJECT_BINARY_DIR}/package)

# The manual pages and the changelog, compressed as Debian wants them (no name or time inside).
configure_file(${vx7_linux}/man/vx7.1.in ${vx7_package_files}/source/vx7.1 @ONLY)
configure_file(${vx7_linux}/man/vx7-updater.8.in ${vx7_package_files}/source/vx7-updater.8 @ONLY)
configure_file(${vx7_linux}/debian/changelog.in ${vx7_package_files}/source/changelog @ONLY)
set(vx7_compressed)
foreach(name vx7.1 vx7-updater.8 changelog)
  set(compressed ${vx7_package_files}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${vx7_package_files}/source/${name} ${vx7_package_files}/${name}
    COMMAND gzip -9nf ${vx7_package_files}/${name}
    DEPENDS ${vx7_package_files}/source/${name}
    VERBATIM)
  list(APPEND vx7_compressed ${compressed})
endforeach()
add_custom_target(vx7_package_files ALL DEPENDS ${vx7_compressed})

# vx7.exe in the build tree finds its desktop entry beside it, with the icon of the source tree.
set(VX7_LAUNCHER ${PROJECT_BINARY_DIR}/src/entrypoint/vx7.exe)
set(VX7_ICON ${vx7_linux}/vx7.svg)
configure_file(${vx7_linux}/vx7.desktop.in ${PROJECT_BINARY_DIR}/src/entrypoint/vx7.desktop @ONLY)

install(TARGETS vx7 updater tumbleguard bootstrapper RUNTIME DESTINATION ${vx7_program_dir})
install(FILES ${vx7_linux}/webview2.conf DESTINATION ${vx7_program_dir}/runtimes/webview2)
install(FILES ${vx7_linux}/vx7.svg DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${VX7_ICON_FOLDER}/ DESTINATION share/icons/hicolor)
install(FILES ${vx7_package_files}/vx7.1.gz DESTINATION share/man/man1)
install(FILES ${vx7_package_files}/vx7-updater.8.gz DESTINATION share/man/man8)
install(FILES ${vx7_linux}/debian/copyright ${vx7_package_files}/changelog.gz DESTINATION share/doc/vx7)
install(CODE "
  set(VX7_LINUX_FILES \"${vx7_linux}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallPaths.cmake\")
")

set(CPACK_PACKAGE_NAME vx7)
set(CPACK_PACKAGE_VENDOR "Valmerik A/S")
set(CPACK_PACKAGE_CONTACT "Valmerik A/S <support@valmerik.com>")
set(CPACK_PACKAGE_VERSION ${VX7_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tavimoro 5 dictionary program for the Varnel dictionaries, online and offline")
# The long description, in lines a terminal shows whole.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tavimoro 5 looks words up in the dictionaries of Valmerik's Varnel service and"
  "in dictionaries downloaded for use without a connection. It completes words"
  "while they are typed, suggests spellings and finds words that are spelt nearly"
  "alike."
  ""
  "A global key looks up the text selected in any program, and the window can dock"
  "to an edge of the screen as a sidebar. It shows a web application in Chromium."
  ""
  "The package also holds the update service, which keeps the program up to date"
  "for every user of the machine, and the crash reporter, which asks before it"
  "sends a report.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.valmerik.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# desktop-file-utils' trigger registers the "vx7-sso:" handler when the entry is installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, xdg-utils, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${vx7_linux}/debian/postinst ${vx7_linux}/debian/prerm ${vx7_linux}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Everything the install and the package take, for a build of these alone.
add_custom_target(vx7_installed)
add_dependencies(vx7_installed vx7 updater tumbleguard bootstrapper vx7_icon_files vx7_package_files)
