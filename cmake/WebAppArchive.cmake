# The web application built into vx7: the files of webapp/ with content-hashed script names
# (WebAppNames.cmake), as a gzip-compressed ustar archive with "./" member names in sorted order,
# included in the program's read-only data by an assembler file. A change of any file in webapp/
# rebuilds the archive and what links it.
function(vx7_embed_web_app target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    # The product build's library holds it.
    return()
  endif()
  set(source_dir ${PROJECT_SOURCE_DIR}/webapp)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source_dir}/*)
  set(tar ${CMAKE_CURRENT_BINARY_DIR}/webapp.tar)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/webapp)
  set(names_script ${PROJECT_SOURCE_DIR}/cmake/WebAppNames.cmake)
  add_custom_command(
    OUTPUT ${tar}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source_dir} -DOUT=${staged} -P ${names_script}
    COMMAND tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0
            -cf ${tar} -C ${staged} .
    COMMAND gzip -9 -n -f ${tar}
    DEPENDS ${files} ${names_script}
    COMMENT "Packing the web application"
    VERBATIM)
  set(ARCHIVE_PATH ${tar}.gz)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/web_app_archive.S)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/web_app_archive.S.in ${asm} @ONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${tar}.gz)
  target_sources(${target} PRIVATE ${asm})
endfunction()
