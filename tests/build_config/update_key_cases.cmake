# The update key rules of cmake/build_values.cmake, as a table: each case
# runs the rules the way a configure does (cmake -P) and must end with the
# status and say what the case expects. The last case configures the whole
# project in a fresh folder. ctest's own output check ignores the exit
# status, and a refused configure must both fail and say why.
# Usage: cmake -DSOURCE=<repository> -DWORK=<scratch folder> -P update_key_cases.cmake

set(script "${SOURCE}/cmake/build_values.cmake")
execute_process(COMMAND base64 -w0 "${SOURCE}/tests/fixtures/update-dev.pub" OUTPUT_VARIABLE development
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND base64 -w0 "${SOURCE}/tests/fixtures/update/other-key.pub" OUTPUT_VARIABLE publisher
                COMMAND_ERROR_IS_FATAL ANY)
set(refusal "needs the publisher's update key: configure it with[ \n]+-DHX_UPDATE_PUBKEY=")

set(failures 0)
# expect(<what> <ok|fails> <regex> <cmake arguments>...)
function(expect what status regex)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(bad "")
  if(status STREQUAL "ok" AND NOT code EQUAL 0)
    set(bad "exited with ${code}")
  elseif(status STREQUAL "fails" AND code EQUAL 0)
    set(bad "succeeded")
  elseif(NOT out MATCHES "${regex}")
    set(bad "did not say \"${regex}\"")
  endif()
  if(bad)
    message("FAILED: ${what}: ${bad}; its output:\n${out}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  else()
    message("ok: ${what}")
  endif()
endfunction()

expect("a release build without a key" fails "${refusal}" -DHX_PRESET=release -P "${script}")
expect("the default preset without a key" fails "A release build ${refusal}" -P "${script}")
expect("a demo build trusts the development key by default" ok "key=development" -DHX_PRESET=demo -P "${script}")
expect("a release build with the publisher's key" ok "preset=release host=halvex.chat second=halvex.app cert=\nkey=publisher"
       "-DHX_UPDATE_PUBKEY=${publisher}" -P "${script}")
expect("a release build given the development key is warned" ok "HX_UPDATE_PUBKEY is the development key.*key=development"
       -DHX_PRESET=release "-DHX_UPDATE_PUBKEY=${development}" -P "${script}")
expect("a key that is a file name, not Base64" fails "HX_UPDATE_PUBKEY must be Base64 of a minisign public-key file"
       "-DHX_UPDATE_PUBKEY=${SOURCE}/tests/fixtures/update-dev.pub" -P "${script}")

# The whole configure: it stops at the rule, before any build file exists.
set(folder "${WORK}/release-without-key")
file(REMOVE_RECURSE "${folder}")
expect("configuring the project for release without a key" fails "${refusal}"
       -S "${SOURCE}" -B "${folder}" -G Ninja -DHX_BUILD_TESTS=OFF -DHX_BUILD_BENCH=OFF -DHX_BUILD_FUZZ=OFF)
if(EXISTS "${folder}/build.ninja")
  message("FAILED: the refused configure wrote ${folder}/build.ninja")
  math(EXPR failures "${failures} + 1")
endif()
file(REMOVE_RECURSE "${folder}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} update key case(s) failed")
endif()
