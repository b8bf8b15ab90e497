find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(spdlog 1.10 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
# Debian ships no CMake config for cpp-httplib; its compile flags must match the library's build.
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
if(VX7_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# A test build configures the benchmarks too, without building them.
if(VX7_BUILD_BENCH OR VX7_BUILD_TESTS)
  find_package(benchmark REQUIRED)
endif()
# The real desktop: GTK 3 on X11 (the process's one X connection), XRandR for monitors, XFixes
# and XTest for the clipboard and input, X-Resource for whose window is whose, XInput 2 for the
# presses that clear a highlight. Only the stand-in's desktop links them.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(XLIBS REQUIRED IMPORTED_TARGET x11 xrandr xfixes xtst xres xi)
# Xlib's headers with its short names restored (see winapi/x11/x11_names.h), for every file
# that uses Xlib.
set_property(TARGET PkgConfig::XLIBS APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/winapi/x11)
