# What a Linux installation holds (tools/package-deb.sh stages it with
# `cmake --install`): the executable, its desktop entry, named by the
# application identifier as the notification server and the autostart entry
# name it, and the icons in the hicolor theme under the same name. There is
# no URL scheme handler: the shell takes no arguments.
include(GNUInstallDirs)

install(TARGETS halvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PROJECT_SOURCE_DIR}/tools/deb/halvex.desktop.in
               ${CMAKE_BINARY_DIR}/install/${HX_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/${HX_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(icon IN ITEMS "32x32:32x32" "128x128:128x128" "256x256:128x128@2x")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${HX_IDENTIFIER}.png)
endforeach()
