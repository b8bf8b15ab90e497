# Libraries and test programs are made of every source file in their folders, so adding a file
# needs no change here.

# vx7_sources(OUT dir...): the .cpp files found directly in the given folders (relative to the
# project root).
function(vx7_sources out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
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

# vx7_library(NAME DIRS dir... [DEPS target...] [PUBLIC_INCLUDE dir...])
# A static library of the .cpp files found directly in the given folders (relative to the
# project root). With no source file yet it is an interface library that still carries DEPS.
function(vx7_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PUBLIC_INCLUDE" ${ARGN})
  vx7_sources(sources ${ARG_DIRS})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${ARG_PUBLIC_INCLUDE})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${ARG_PUBLIC_INCLUDE})
  endif()
endfunction()

# vx7_test(NAME DIRS dir... [DEPS target...])
# One GoogleTest program of the .cpp files in the given test folders, registered with CTest.
function(vx7_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  vx7_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 120)
endfunction()
