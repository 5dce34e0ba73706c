#pragma once

// The X headers the shortcut facility uses, behind one door. Xlib spells its
// status type as a macro, which would rewrite every later "Status" in the
// program (hx::Status among them); a plain typedef serves Xlib just as well
// and stays out of other namespaces. Include X headers through this one.

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#ifdef Status
#undef Status
typedef int Status;
#endif
