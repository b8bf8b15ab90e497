# Libraries and test programs are made of every source file in their folders, so adding a file
# needs no change here.
#
# No target exports the project root as an include folder: each exports only its own headers,
# still spelled from the root ("src/util/lazy.h"), through a folder of links in the build tree.

# Precompiled third-party headers help builds without a compiler cache (clean builds, such as
# the test command's on a fresh machine); with ccache they would only defeat the cache.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(vx7_pch_default OFF)
else()
  set(vx7_pch_default ON)
endif()
option(VX7_PCH "Precompile the heavy third-party headers" ${vx7_pch_default})

# Test properties that a sanitizer build needs: ThreadSanitizer's suppressions, for the tests and
# the programs they start, and no pause at exit (by default a second), since tests expect some
# programs to end within a second of being asked.
set(vx7_sanitizer_environment)
if(VX7_SANITIZE STREQUAL "thread")
  set(vx7_sanitizer_environment ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan_suppressions.txt:atexit_sleep_ms=0")
endif()

# vx7_precompile(TARGET HEADERS header...): TARGET compiles the given headers once, after
# cmake/pch_prelude.h, for itself and for the targets that reuse them with vx7_use_pch. A real
# library carries them rather than an empty one of their own, which would cost a compile that
# only loads them.
# A library linked from the product build compiles nothing here: the first target that reuses its
# headers compiles them in its place.
function(vx7_precompile target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  if(NOT VX7_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_property(GLOBAL PROPERTY vx7_pch_headers_${target} ${ARG_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_prelude.h ${ARG_HEADERS})
  endif()
endfunction()

# vx7_use_pch(TARGET DONOR): TARGET, when it compiles sources, reuses the precompiled headers of
# DONOR. They serve only targets with the same compile flags and definitions (a definition that
# the headers never test may be added), and pay off only where the target includes most of the
# headers: loading them takes about half the time of parsing them.
function(vx7_use_pch target donor)
  if(NOT VX7_PCH OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_property(headers GLOBAL PROPERTY vx7_pch_headers_${donor})
  if(headers)
    get_property(stand_in GLOBAL PROPERTY vx7_pch_donor_for_${donor})
    if(NOT stand_in)
      set_property(GLOBAL PROPERTY vx7_pch_donor_for_${donor} ${target})
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_prelude.h ${headers})
      return()
    endif()
    set(donor ${stand_in})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# vx7_batch_x_sources(OUT source...): the sources, with the files that include Xlib's headers
# ("x_*.cpp" and everything under an "x11" folder, its subfolders included) taken out of the
# ordinary batches, because Xlib's global names (None, Status, Bool ...) clash with the stand-in's
# and GoogleTest's. They compile in one batch of their own instead, which takes those names away
# after each file (each file includes them through x11_names.h, after its other headers).
function(vx7_batch_x_sources out)
  set(sources)
  set(x_sources)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "/x_[^/]*\\.cpp$" OR source MATCHES "/x11/.*\\.cpp$")
      list(APPEND x_sources ${source})
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  if(x_sources AND VX7_UNITY)
    list(GET x_sources 0 first)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${first})
    get_filename_component(name ${name} DIRECTORY)
    string(MAKE_C_IDENTIFIER ${name} name)
    set(batch ${PROJECT_BINARY_DIR}/x11_batches/${name}.cpp)
    set(text "// Generated: the files of one target that use Xlib.\n")
    foreach(source IN LISTS x_sources)
      string(APPEND text "#include \"${source}\"\n#include \"${PROJECT_SOURCE_DIR}/winapi/x11/x11_names_end.h\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
    set_source_files_properties(${batch} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    set(x_sources ${batch})
  endif()
  set(${out} ${sources} ${x_sources} PARENT_SCOPE)
endfunction()

# vx7_sources(OUT dir...): the .cpp files found directly in the given folders (relative to the
# project root).
function(vx7_sources out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  vx7_batch_x_sources(sources ${sources})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# vx7_headers(TARGET PUBLIC|PRIVATE|INTERFACE dir...): makes the headers found directly in the
# given folders (relative to the project root) includable by their path from the root.
function(vx7_headers target scope)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" AND scope STREQUAL "PUBLIC")
    set(scope INTERFACE)
  endif()
  set(stage ${PROJECT_BINARY_DIR}/include/${target})
  if(scope STREQUAL "PRIVATE")
    set(stage ${stage}_private)
  endif()
  foreach(dir IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    file(MAKE_DIRECTORY ${stage}/${dir})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${stage}/${dir}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${stage})
endfunction()

# vx7_add_subfolders(): adds every subfolder of the current folder that has a CMakeLists.txt.
function(vx7_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# A test build beside a product build (VX7_PRODUCT_BUILD, which the test command builds first)
# compiles the programs' own libraries (those of the folders where vx7_shipped is set) no more:
# it links that build's, compiled and optimised as they ship, so its tests test them. Building
# here brings that build's programs up to date first, so that neither falls behind the sources.
set(VX7_PRODUCT_BUILD "" CACHE PATH "A build folder of the programs as users run them, whose programs and libraries the tests use")

# vx7_product_library(NAME OUT): when the library is linked from the product build, makes NAME
# stand for that build's library (whoever links it waits for that build) and sets OUT to true.
function(vx7_product_library name out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT VX7_PRODUCT_BUILD OR NOT vx7_shipped)
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(library ${VX7_PRODUCT_BUILD}/${folder}/lib${name}.a)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${library})
  add_dependencies(${name} vx7_product_build)
  set_property(GLOBAL APPEND PROPERTY vx7_product_libraries ${library})
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# vx7_add_product_build(): the step that builds the product build's programs, once every library
# linked from it is known: it names them as what it makes, so that what links them is linked
# again in the same build when they change. The programs and what installs them are built there
# only: this build runs and packs those.
function(vx7_add_product_build)
  if(NOT VX7_PRODUCT_BUILD)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY vx7_product_libraries)
  add_custom_target(vx7_product_build USES_TERMINAL BYPRODUCTS ${libraries}
    COMMAND ${CMAKE_COMMAND} --build ${VX7_PRODUCT_BUILD} --target vx7_installed)
  get_property(installed TARGET vx7_installed PROPERTY MANUALLY_ADDED_DEPENDENCIES)
  set_target_properties(${installed} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# vx7_library(NAME DIRS dir... [DEPS target...] [PUBLIC_INCLUDE dir...] [EXCLUDE file...])
# A static library of the .cpp files found directly in the given folders (relative to the
# project root), but those EXCLUDE names (full paths: another library builds them), exporting
# the headers of those folders. With no source file yet it is an interface library that still
# carries DEPS.
function(vx7_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PUBLIC_INCLUDE;EXCLUDE" ${ARGN})
  vx7_sources(sources ${ARG_DIRS})
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  vx7_product_library(${name} linked)
  if(linked)
    set(scope INTERFACE)
  elseif(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  vx7_headers(${name} ${scope} ${ARG_DIRS})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${name} ${scope} ${ARG_PUBLIC_INCLUDE})
  endif()
endfunction()

# vx7_winapi_area(AREA [DEPS target...] [PRIVATE_DEPS target...] [INTERNAL area...])
# The stand-in library winapi_AREA of the current folder: public headers in include/winapi/,
# sources and private headers in src/, and those of the real desktop's back-end in the folders of
# src/x11/. The private headers, spelled "winapi/src/<name>.h" (or
# "winapi/src/x11/<folder>/<name>.h"), are reachable only through winapi_AREA_internal: from the
# area itself, from the areas named in INTERNAL, and from the area's own tests and test drivers.
function(vx7_winapi_area area)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;INTERNAL" ${ARGN})
  set(name winapi_${area})
  set(private ${PROJECT_BINARY_DIR}/include/${name}_internal)
  file(MAKE_DIRECTORY ${private}/winapi)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src ${private}/winapi/src SYMBOLIC)
  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE ${private})

  vx7_product_library(${name} linked)
  if(linked)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    list(TRANSFORM ARG_PRIVATE_DEPS REPLACE "(.+)" "$<LINK_ONLY:\\1>")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  file(GLOB_RECURSE x11_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/x11/*.cpp)
  list(APPEND sources ${x11_sources})
  vx7_batch_x_sources(sources ${sources})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${name}_internal ${ARG_PRIVATE_DEPS})
  foreach(other IN LISTS ARG_INTERNAL)
    target_link_libraries(${name} PRIVATE winapi_${other}_internal)
  endforeach()
endfunction()

# vx7_test(NAME DIRS dir... [DEPS target...] [TIMEOUT seconds] [COST weight] [PROCESS_PER_TEST])
# One GoogleTest program of the .cpp files in the given test folders, registered with CTest suite
# by suite (TestSuites.cmake), or test by test with PROCESS_PER_TEST, for tests that each need a
# process of their own (the real desktop's: a process's display runs one window manager).
# Every test runs on the stand-in's desktop model, whatever display the developer has; the tests
# of the real desktop start their own display and choose it themselves. Each test may take 120
# seconds unless TIMEOUT says otherwise. A COST starts the program's tests before the others
# on a first run, when CTest has no timings yet.
function(vx7_test name)
  cmake_parse_arguments(ARG "PROCESS_PER_TEST" "TIMEOUT;COST" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  vx7_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vx7_headers(${name} PRIVATE ${ARG_DIRS})
  vx7_use_pch(${name} vx7_test_support)
  set(environment ENVIRONMENT VX7_WINAPI_DESKTOP=model ${vx7_sanitizer_environment})
  if(ARG_PROCESS_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} ${environment})
  else()
    vx7_add_test_suites(${name} TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} PROPERTIES ${environment})
  endif()
endfunction()

# vx7_driven_program(TARGET FOLDER PROGRAM DEPENDS): a linked copy of the program (a vx7.exe) in
# the folder for a program that drives it through its page, with a browser folder of its own:
# headless Chromium with a debugging port. The program's own folder keeps none of these settings.
# The target depends on the copy, which depends on DEPENDS (the program's target or file).
function(vx7_driven_program target folder program depends)
  add_custom_command(OUTPUT ${folder}/vx7.exe
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${folder}/vx7.exe
    COMMAND ${CMAKE_COMMAND} -E create_hardlink ${program} ${folder}/vx7.exe
    DEPENDS ${depends})
  add_custom_target(${target}_program DEPENDS ${folder}/vx7.exe)
  add_dependencies(${target} ${target}_program)
  file(WRITE ${folder}/runtimes/webview2/webview2.conf
    "engine=chromium\nbinary=/usr/lib/chromium/chromium\ndisplay=headless\n"
    "arguments=\"--remote-debugging-port=0\" \"--window-size=1000,720\" "
    "\"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE 127.0.0.1\"\n")
endfunction()
