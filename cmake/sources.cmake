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
