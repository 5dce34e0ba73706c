# Header-only libraries serve both targets. The cross build sees them through
# a folder holding only links to their own include trees, never /usr/include
# itself, so no Linux system header leaks into the MinGW build.
if(WIN32)
  set(HX_XINCLUDE "${CMAKE_BINARY_DIR}/xinclude")
  file(MAKE_DIRECTORY "${HX_XINCLUDE}")
  foreach(lib nlohmann fmt)
    if(NOT EXISTS "${HX_XINCLUDE}/${lib}")
      file(CREATE_LINK "/usr/include/${lib}" "${HX_XINCLUDE}/${lib}" SYMBOLIC)
    endif()
  endforeach()
  add_library(hx_thirdparty INTERFACE)
  target_include_directories(hx_thirdparty SYSTEM INTERFACE "${HX_XINCLUDE}")
  target_compile_definitions(hx_thirdparty INTERFACE FMT_HEADER_ONLY=1 UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # Static runtime: the .exe files run under Wine with nothing beside them.
  # GCC 12 defines std::type_info::operator== twice in C++23 mode on this
  # target; both copies are identical, so the duplicate is allowed.
  target_link_options(hx_thirdparty INTERFACE -static -static-libgcc -static-libstdc++
    -Wl,--allow-multiple-definition)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(fmt 9 REQUIRED)
  find_package(Threads REQUIRED)
  add_library(hx_thirdparty INTERFACE)
  target_link_libraries(hx_thirdparty INTERFACE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
endif()
