# vx7_add_test_suites(TARGET [SUFFIX text] [TIMEOUT seconds] [COST weight] [PROPERTIES name value...])
# Registers the GoogleTest program with CTest as one test per test suite, "TARGET/Suite" (with the
# suffix), each running that suite's tests in one process. A process of a test program loads
# a hundred shared libraries (the desktop's among them), which takes longer than most tests; run
# test by test, that start was a third of the suite's processor time. The suites are listed when
# CTest runs, whenever the program is newer than the list. TIMEOUT is per test of the suite;
# COST orders a first run (no timings yet), to which the number of the suite's tests is added.
function(vx7_add_test_suites target)
  cmake_parse_arguments(ARG "" "SUFFIX;TIMEOUT;COST" "PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(include_file ${base}_suites_include.cmake)
  set(suites_file ${base}_suites.cmake)
  # Each property as a bracket argument, so that values keep their ";" and "=".
  set(properties)
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT ${include_file} CONTENT "\
set(executable [==[$<TARGET_FILE:${target}>]==])
set(suites_file [==[${suites_file}]==])
if(EXISTS \"\${executable}\")
  if(NOT EXISTS \"\${suites_file}\" OR \"\${executable}\" IS_NEWER_THAN \"\${suites_file}\"
     OR [==[${include_file}]==] IS_NEWER_THAN \"\${suites_file}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake]==])
    vx7_list_test_suites(\"\${executable}\" \"\${suites_file}\" [==[${target}]==] [==[${ARG_SUFFIX}]==]
      ${ARG_TIMEOUT} ${ARG_COST} [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
  endif()
  include(\"\${suites_file}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
