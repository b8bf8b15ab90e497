# Fails when a log call goes through spdlog's plain functions: only the SPDLOG_ macros hand the
# call's file and line to the line pattern, which otherwise prints "[:]".
# cmake -DROOT=<source folder> -P CheckLogCalls.cmake
set(folders src updater tumbleguard bootstrapper tools winapi)
set(offenders)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} calls REGEX "spdlog::(trace|debug|info|warn|error|critical|log)[ \t]*\\(")
    if(calls)
      file(RELATIVE_PATH relative ${ROOT} ${file})
      list(APPEND offenders "${relative}: ${calls}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Log calls without their source location (use the SPDLOG_ macros):\n${text}")
endif()
