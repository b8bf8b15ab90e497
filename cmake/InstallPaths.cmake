# Runs at install time (from cmake_install.cmake, with VX7_LINUX_FILES set): the commands' links
# and the files that name the installed programs by their absolute paths.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(CMAKE_INSTALL_PREFIX MATCHES "[ \t\"'\\\\%$`]")
  message(FATAL_ERROR "The install prefix must hold no blank, quote, backslash, % or $: ${CMAKE_INSTALL_PREFIX}")
endif()

function(vx7_link target link)
  get_filename_component(folder "${root}/${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(CREATE_LINK "${target}" "${root}/${link}" SYMBOLIC)
  message(STATUS "Installing: ${root}/${link}")
endfunction()

# A text file made from its template with the installed paths, readable by everyone.
function(vx7_configure template file)
  file(READ "${VX7_LINUX_FILES}/${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${root}/${file}" "${text}")
  file(CHMOD "${root}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Installing: ${root}/${file}")
endfunction()

vx7_link(../lib/vx7/bootstrapper.exe bin/vx7)
vx7_link(../lib/vx7/updater.exe bin/vx7-updater)

set(VX7_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/vx7")
set(VX7_UPDATER "${CMAKE_INSTALL_PREFIX}/bin/vx7-updater")
set(VX7_ICON vx7)
vx7_configure(vx7.desktop.in share/applications/vx7.desktop)
vx7_configure(vx7-updater.service.in lib/systemd/system/vx7-updater.service)
# vx7.exe finds its name, icon and window class in the desktop entry beside it.
vx7_link(../../share/applications/vx7.desktop lib/vx7/vx7.desktop)
