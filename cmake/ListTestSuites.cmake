# Run by CTest (see TestSuites.cmake): lists the test program's suites and writes the CTest
# script that registers each as one test.

# vx7_list_test_suites(EXECUTABLE SUITES-FILE TARGET SUFFIX TIMEOUT COST WORKING-DIRECTORY
#                      [property value]...)
function(vx7_list_test_suites executable suites_file target suffix timeout cost directory)
  execute_process(COMMAND ${executable} --gtest_list_tests
    WORKING_DIRECTORY ${directory}
    TIMEOUT 30
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${listing}\n${errors}")
  endif()
  # "Suite." (a parameterised one "Instances/Suite.", each maybe followed by "  # ..."), then its
  # tests indented by two blanks. Disabled suites and tests do not run under a suite's filter.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite ${CMAKE_MATCH_1})
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      else()
        list(APPEND suites ${suite})
        set(count_${suite} 0)
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  set(properties)
  foreach(item IN LISTS ARGN)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    set(count ${count_${suite}})
    if(count EQUAL 0)
      continue()
    endif()
    set(name "${target}/${suite}${suffix}")
    math(EXPR suite_timeout "${timeout} * ${count}")
    math(EXPR suite_cost "${cost} + ${count}")
    string(APPEND script "add_test([==[${name}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${directory}]==]"
      " TIMEOUT ${suite_timeout} COST ${suite_cost}${properties})\n")
  endforeach()
  file(WRITE ${suites_file} "${script}")
endfunction()
