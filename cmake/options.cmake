# Build values of the configuration record. Every one is a cache value so a
# publisher can build another service or sign with another key without edits.
set(HX_PRODUCT_NAME "Halvex" CACHE STRING "Product name (window title, tray, autostart entry)")
set(HX_VERSION "${PROJECT_VERSION}" CACHE STRING "Version shown to the web client and the updater")
set(HX_IDENTIFIER "chat.halvex.desktop" CACHE STRING "Application identifier (data, log folders, single instance)")
set(HX_LEGACY_IDENTIFIER "app.halvex.voice" CACHE STRING "Identifier under which earlier builds kept their settings")
# How the Windows update's installer runs: passive (progress only, no
# questions), quiet (nothing shown) or basicUi (the installer's own pages).
set(HX_UPDATE_INSTALL_MODE "passive" CACHE STRING "Install mode of the Windows update installer")
set_property(CACHE HX_UPDATE_INSTALL_MODE PROPERTY STRINGS passive quiet basicUi)
if(NOT HX_UPDATE_INSTALL_MODE MATCHES "^(passive|quiet|basicUi)$")
  message(FATAL_ERROR "HX_UPDATE_INSTALL_MODE is \"${HX_UPDATE_INSTALL_MODE}\"; it must be passive, quiet or basicUi")
endif()
# The preset, the service hosts, the trusted certificate and the update key.
include(${CMAKE_CURRENT_LIST_DIR}/build_values.cmake)

option(HX_BUILD_TESTS "Build the unit tests" ON)
option(HX_BUILD_BENCH "Build the benchmarks" ON)
option(HX_BUILD_FUZZ "Build the fuzz targets" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

set(HX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion)
