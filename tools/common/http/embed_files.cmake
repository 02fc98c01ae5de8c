# lunvex_embed_files(TARGET target FUNCTION name BASE folder FILES file...)
# Builds the files into the target: a generated source defines
#   std::span<const lunvex::http::EmbeddedFile> name();
# with each file under its path below BASE ("/index.html") and the content type from its
# extension. The source is made again whenever one of the files changes.

function(lunvex_embed_files)
  cmake_parse_arguments(EMBED "" "TARGET;FUNCTION;BASE" "FILES" ${ARGN})
  set(LUNVEX_EMBED_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files_generate.cmake)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${EMBED_FUNCTION}_files.cpp)
  # A list's ';' would end the command line; the script splits at '|' instead.
  string(REPLACE ";" "|" files "${EMBED_FILES}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${EMBED_FUNCTION}
      -DBASE=${EMBED_BASE} "-DFILES=${files}" -P ${LUNVEX_EMBED_SCRIPT}
    DEPENDS ${EMBED_FILES} ${LUNVEX_EMBED_SCRIPT}
    COMMENT "Building the page files of ${EMBED_FUNCTION} into the program" VERBATIM)
  target_sources(${EMBED_TARGET} PRIVATE ${output})
  target_link_libraries(${EMBED_TARGET} PRIVATE lunvex_http_rules)
endfunction()
