# The build's one version, from the project's: the package and the update service use its four
# numbers as they are (1.25.926.1057); the program shows the year in full, 2000 plus the second
# number, followed by the last two (2025.926.1057).
math(EXPR VX7_DISPLAY_YEAR "2000 + ${PROJECT_VERSION_MINOR}")
set(VX7_VERSION ${PROJECT_VERSION})
set(VX7_DISPLAY_VERSION ${VX7_DISPLAY_YEAR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK})
# The version's release, for the package's changelog and the manual pages; it changes with it.
set(VX7_RELEASE_DATE "Fri, 26 Sep 2025 10:57:00 +0200")
set(VX7_RELEASE_DAY 2025-09-26)

# Code reads it from "src/util/version.h", made from its template in the build tree.
set(vx7_version_include ${PROJECT_BINARY_DIR}/include/vx7_version)
configure_file(${PROJECT_SOURCE_DIR}/src/util/version.h.in ${vx7_version_include}/src/util/version.h @ONLY)
add_library(vx7_version INTERFACE)
target_include_directories(vx7_version INTERFACE ${vx7_version_include})
