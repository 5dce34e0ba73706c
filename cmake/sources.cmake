# hx_sources(<target> <file>...): adds the files to the target, keeping a
# *_linux.cpp only in the Linux build and a *_win.cpp only in the Windows
# build, so each subsystem lists its portable and platform files together.
function(hx_sources target)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "_linux\\.cpp$" AND WIN32)
      continue()
    endif()
    if(f MATCHES "_win\\.(cpp|rc)$" AND NOT WIN32)
      continue()
    endif()
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
  endforeach()
endfunction()

# hx_layer(<target> <folder> [LINKS <lib>...]): the static library of one
# source folder. Its headers are reachable as "<folder>/x.h" only through a
# folder that holds a link to it alone, and only by targets that link the
# library, so an include against the layering (core -> host -> subsystems ->
# platform -> app) fails to build.
function(hx_layer target folder)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY "${root}/${parent}")
  if(NOT EXISTS "${root}/${folder}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC "${root}")
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  target_compile_options(${target} PRIVATE ${HX_WARNINGS})
  # Crash lines name source files relative to the repository, whichever
  # folder a header was reached through.
  target_compile_options(${target} PUBLIC "-ffile-prefix-map=${root}/=src/")
endfunction()

# hx_embed_file(<target> <input> <header> <name>): page scripts and pages live
# in their own files and are compiled in as generated headers holding
# hx::gtk::embedded::<name>.
set(HX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake" CACHE INTERNAL "")
function(hx_embed_file target input header name)
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${header} -DNAME=${name} -P "${HX_EMBED_SCRIPT}"
    DEPENDS "${input}" "${HX_EMBED_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
endfunction()
