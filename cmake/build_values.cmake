# The build values that depend on the preset. Included by options.cmake; also
# runs on its own (cmake -D... -P cmake/build_values.cmake) and then prints
# the values it settled on, which is how the tests check it.
#
# release: the real service; no local certificate may be trusted.
# demo:    the loopback demo server on its dev port, and the certificate
#          generated at set-up (tools/gen-cert.sh) trusted for those hosts.
set(HX_PRESET "release" CACHE STRING "release or demo")
set_property(CACHE HX_PRESET PROPERTY STRINGS release demo)
if(NOT HX_PRESET MATCHES "^(release|demo)$")
  message(FATAL_ERROR "HX_PRESET is \"${HX_PRESET}\"; it must be release or demo")
endif()

set(HX_SERVICE_HOST "" CACHE STRING
  "Service host, with port when not 443 (empty: the preset's, halvex.chat or localhost:8443)")
set(HX_SECOND_SERVICE_HOST "" CACHE STRING
  "Second service domain, with port when not 443 (empty: the preset's, halvex.app or 127.0.0.1:8443)")
set(HX_TRUSTED_CERT "" CACHE FILEPATH
  "Certificate the demo preset trusts for its service hosts (demo preset only)")

if(HX_PRESET STREQUAL "demo")
  set(hx_default_host "localhost:8443")
  set(hx_default_second "127.0.0.1:8443")
else()
  set(hx_default_host "halvex.chat")
  set(hx_default_second "halvex.app")
  if(NOT HX_TRUSTED_CERT STREQUAL "")
    message(FATAL_ERROR
      "HX_TRUSTED_CERT is for the demo preset only: a ${HX_PRESET} build never trusts a local "
      "certificate. Build with -DHX_PRESET=demo, or leave HX_TRUSTED_CERT empty.")
  endif()
endif()

# An empty cache value means the preset's; the normal variable shadows it
# for configure_file, so switching presets in one build folder follows suit.
if(HX_SERVICE_HOST STREQUAL "")
  set(HX_SERVICE_HOST "${hx_default_host}")
endif()
if(HX_SECOND_SERVICE_HOST STREQUAL "")
  set(HX_SECOND_SERVICE_HOST "${hx_default_second}")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  message("preset=${HX_PRESET} host=${HX_SERVICE_HOST} second=${HX_SECOND_SERVICE_HOST} cert=${HX_TRUSTED_CERT}")
endif()
