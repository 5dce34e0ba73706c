# The build values that depend on the preset. Included by options.cmake; also
# runs on its own (cmake -D... -P cmake/build_values.cmake) and then prints
# the values it settled on, which is how the tests check it.
#
# release: the real service; no local certificate may be trusted, and the
#          update key must be the publisher's own.
# demo:    the loopback demo server on its dev port, the certificate
#          generated at set-up (tools/gen-cert.sh) trusted for those hosts,
#          and the development update key.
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

# The development update key. Its secret half is published with the tests
# (tests/fixtures/update-dev.key, no password), so whoever answers on an update
# endpoint could sign an "update" for a build that trusts it: only the demo
# preset may. The build keeps it by name so the shell and the packaging
# scripts can recognise it (core/build_values.h: kDevelopmentUpdatePubkey).
set(HX_DEVELOPMENT_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREY5QTQ2ODU3RTk2ODY5ClJXUnBhT2xYYUtUNURRTDhZQkViM0Q5aU1xNG0rVHh5eUR2REw2YVQyV1RDZGdBTzBxbWpiWmUvCg==")
set(HX_UPDATE_PUBKEY "" CACHE STRING
  "Base64 of the minisign public-key file that signs updates (empty: the development key, demo preset only)")
if(HX_UPDATE_PUBKEY STREQUAL "")
  if(NOT HX_PRESET STREQUAL "demo")
    message(FATAL_ERROR
      "A ${HX_PRESET} build needs the publisher's update key: configure it with "
      "-DHX_UPDATE_PUBKEY=<Base64 of your minisign public-key file> (for example "
      "-DHX_UPDATE_PUBKEY=$(base64 -w0 minisign.pub)). The development key is not a default here: "
      "its secret half is published with the tests, so anyone could sign an update for such a build. "
      "For development and tests build with -DHX_PRESET=demo, which trusts the development key.")
  endif()
  set(HX_UPDATE_PUBKEY "${HX_DEVELOPMENT_UPDATE_PUBKEY}")
elseif(NOT HX_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR
    "HX_UPDATE_PUBKEY must be Base64 of a minisign public-key file, all on one line "
    "(base64 -w0 minisign.pub), not \"${HX_UPDATE_PUBKEY}\"")
elseif(HX_UPDATE_PUBKEY STREQUAL HX_DEVELOPMENT_UPDATE_PUBKEY AND NOT HX_PRESET STREQUAL "demo")
  message(WARNING
    "HX_UPDATE_PUBKEY is the development key: this ${HX_PRESET} build refuses every update, and "
    "tools/package-deb.sh and tools/package-nsis.sh refuse to package it. Pass the publisher's key, "
    "or build with -DHX_PRESET=demo.")
endif()
if(HX_UPDATE_PUBKEY STREQUAL HX_DEVELOPMENT_UPDATE_PUBKEY)
  set(hx_key_kind "development")
else()
  set(hx_key_kind "publisher")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  message("preset=${HX_PRESET} host=${HX_SERVICE_HOST} second=${HX_SECOND_SERVICE_HOST} cert=${HX_TRUSTED_CERT}")
  message("key=${hx_key_kind}")
endif()
