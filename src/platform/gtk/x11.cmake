# X11 global shortcuts: key grabs on the root window through a connection of
# their own, releases from XInput 2 raw events. Xlib (XKB included) and
# libXi come with PkgConfig::HX_GTK's x11 and xi modules.
hx_sources(hx_gtk
  x11_display.cpp
  x11_event_source.cpp
  x11_keynames.cpp
  x11_raw_keys.cpp
  x11_shortcuts.cpp
)
