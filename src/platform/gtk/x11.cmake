# X11 global shortcuts: key grabs on the root window through a connection of
# their own. Xlib (XKB included) comes with PkgConfig::HX_GTK's x11 module.
hx_sources(hx_gtk
  x11_display.cpp
  x11_event_source.cpp
  x11_keynames.cpp
  x11_shortcuts.cpp
)
