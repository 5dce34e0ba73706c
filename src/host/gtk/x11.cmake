# X11 global shortcuts: sources are added here.
