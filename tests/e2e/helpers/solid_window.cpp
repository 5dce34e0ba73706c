// A plain X window of one solid colour for the capture tests: its title,
// class, type, owner, icon, process id and state are set from the command
// line, so a test can make exactly the window a rule or a preview is about.
//
//   hx_solid_window [--title TEXT] [--class NAME] [--color RRGGBB] [--size WxH]
//                   [--type normal|utility|dock|toolbar|menu|splash|dialog|desktop|notification]
//                   [--transient-for XID] [--icon RRGGBB] [--iconify] [--pid|--no-pid] [--animate]
//                   [--border N] [--override-redirect]
//                   [--icon-sizes WxH,WxH...] [--title-repeat N]
//
// Prints the window's XID in decimal on stdout once it is mapped (and, with
// --iconify, once the window manager has iconified it). SIGUSR1 toggles the
// size between --size and twice that; SIGTERM destroys the window and exits.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the command line may change, with the values of a bare run. main() later lengthens title;
// the other fields stay as parse() leaves them.
struct Options {
  std::string title = "solid window";
  std::string klass = "SolidWindow";
  unsigned long color = 0x3080c0;
  unsigned width = 320;
  unsigned height = 200;
  std::string type = "normal";
  Window transient_for = 0;
  bool icon = false;
  unsigned long icon_color = 0;
  std::vector<std::pair<unsigned, unsigned>> icon_sizes = {{32, 32}, {64, 64}};  // images in property order
  unsigned title_repeat = 1;  // the title this many times over: longer than one argument may be
  bool iconify = false;
  bool pid = true;
  bool animate = false;
  unsigned border = 0;  // an X border of N pixels in white around the colour
  // Unmanaged: a window manager neither frames it nor takes its border away.
  bool override_redirect = false;
};

// Ends the program with status 2, for bad arguments and also when main() gets no signal descriptor
// or display. Callers rely on it never returning.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "hx_solid_window: %s\n", why);
  std::exit(2);
}

// Takes six characters that strtoul reads to the end in base 16: "3080c0" gives 0x3080c0, while
// "fff" fails on its length and "3080cg" on the leftover g.
unsigned long parse_rgb(const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (std::strlen(text) != 6 || *end != '\0') usage("a colour is RRGGBB");
  return value;
}

// Reads one WxH pair per round and steps over it by the count %n gives: "32x32,64x64" uses 5
// characters, skips the comma and reads the second pair. An empty text gives an empty list.
std::vector<std::pair<unsigned, unsigned>> parse_sizes(const char* text) {
  std::vector<std::pair<unsigned, unsigned>> sizes;
  for (const char* at = text; *at != '\0';) {
    unsigned w = 0, h = 0;
    int used = 0;
    if (std::sscanf(at, "%ux%u%n", &w, &h, &used) != 2 || w == 0 || h == 0) usage("--icon-sizes is WxH,WxH...");
    sizes.emplace_back(w, h);
    at += used;
    if (*at == ',') ++at;
  }
  return sizes;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it as an option: after
    // --title, even the text --pid becomes the title.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("an option lacks its value");
      return argv[++i];
    };
    if (arg == "--title") o.title = value();
    else if (arg == "--class") o.klass = value();
    else if (arg == "--color") o.color = parse_rgb(value());
    else if (arg == "--size") {
      if (std::sscanf(value(), "%ux%u", &o.width, &o.height) != 2 || o.width == 0 || o.height == 0) {
        usage("--size is WxH");
      }
    } else if (arg == "--type") o.type = value();
    else if (arg == "--transient-for") o.transient_for = std::strtoul(value(), nullptr, 0);
    else if (arg == "--icon") { o.icon = true; o.icon_color = parse_rgb(value()); }
    else if (arg == "--icon-sizes") o.icon_sizes = parse_sizes(value());
    else if (arg == "--title-repeat") o.title_repeat = static_cast<unsigned>(std::strtoul(value(), nullptr, 10));
    else if (arg == "--iconify") o.iconify = true;
    else if (arg == "--pid") o.pid = true;
    else if (arg == "--no-pid") o.pid = false;
    else if (arg == "--animate") o.animate = true;
    else if (arg == "--border") o.border = static_cast<unsigned>(std::strtoul(value(), nullptr, 10));
    else if (arg == "--override-redirect") o.override_redirect = true;
    else usage(("unknown option " + arg).c_str());
  }
  return o;
}

// Turns RRGGBB into a pixel of the default colormap. XColor channels have 16 bits, so a byte times
// 0x101 fills the range: 0x80 becomes 0x8080, 0xff becomes 0xffff. If the colour is refused, the
// RGB number itself serves as the pixel.
unsigned long pixel_of(Display* d, unsigned long rgb) {
  XColor c{};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
  c.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c) == 0) return rgb;
  return c.pixel;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void set_icon(Display* d, Window w, unsigned long rgb, const std::vector<std::pair<unsigned, unsigned>>& sizes) {
  // Images of one colour, by default 32×32 and 64×64 (the one a reader
  // should pick). Cardinals of format 32 travel as longs in Xlib.
  std::vector<unsigned long> data;
  for (const auto& [width, height] : sizes) {
    data.push_back(width);
    data.push_back(height);
    // The top byte is alpha, so the colour is opaque. The product is formed in size_t rather than
    // unsigned. The default sizes give 2 + 1024 and 2 + 4096 entries, 5124 in all.
    data.insert(data.end(), std::size_t{width} * height, 0xff000000ul | rgb);
  }
  // In pieces: a 4096×4096 image is more than one request may carry.
  constexpr std::size_t kPiece = 1 << 18;
  // Counts entries, not bytes: 262144 of them are 1 MiB in the request. A 4096×4096 image has
  // 16777218 entries and takes 65 pieces, the last with 2. The first piece replaces the old value
  // and the others append, so their order matters.
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::size_t count = std::min(kPiece, data.size() - at);
    XChangeProperty(d, w, atom(d, "_NET_WM_ICON"), XA_CARDINAL, 32, at == 0 ? PropModeReplace : PropModeAppend,
                    reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<int>(count));
  }
}

// Builds the atom name from the option's word: dock becomes _NET_WM_WINDOW_TYPE_DOCK. The word is
// not checked, so an unknown one is set as it stands.
void set_type(Display* d, Window w, const std::string& type) {
  std::string upper;
  for (char ch : type) upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  const Atom value = atom(d, ("_NET_WM_WINDOW_TYPE_" + upper).c_str());
  XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

// Reads the first entry of WM_STATE, which the window manager writes. A window without that
// property, as when no manager runs, has no entries and counts as not iconic.
bool is_iconic(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom wm_state = atom(d, "WM_STATE");
  bool iconic = false;
  if (XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 1) {
    iconic = reinterpret_cast<long*>(data)[0] == IconicState;
  }
  if (data != nullptr) XFree(data);
  return iconic;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  {
    std::string once = o.title;
    // Starts at 1 because the title already holds one copy: "ab" with 3 becomes "ababab", and 0 or
    // 1 leaves it alone.
    for (unsigned i = 1; i < o.title_repeat; ++i) o.title += once;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocking comes first: an unblocked SIGUSR1 or SIGTERM would end the process by its default
  // action instead of waiting to be read from sfd in the loop.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sfd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (sfd < 0) usage("signalfd failed");

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) usage("no X display");
  const int screen = DefaultScreen(d);

  XSetWindowAttributes attrs{};
  // The server paints this background itself when the window is exposed, so the loop has no
  // drawing to do for an Expose event.
  attrs.background_pixel = pixel_of(d, o.color);
  attrs.border_pixel = pixel_of(d, 0xffffff);
  attrs.override_redirect = o.override_redirect ? True : False;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
  Window w = XCreateWindow(d, RootWindow(d, screen), 50, 50, o.width, o.height, o.border, CopyFromParent,
                           InputOutput, CopyFromParent,
                           CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect, &attrs);

  XStoreName(d, w, o.title.c_str());
  XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
  std::string res_name = o.klass;
  for (char& ch : res_name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  XClassHint hint{res_name.data(), const_cast<char*>(o.klass.c_str())};
  XSetClassHint(d, w, &hint);
  if (o.pid) {
    // Held as a long because Xlib reads format 32 data as longs; at the address of an int it would
    // read past the end.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  set_type(d, w, o.type);
  if (o.transient_for != 0) XSetTransientForHint(d, w, o.transient_for);
  if (o.icon) set_icon(d, w, o.icon_color, o.icon_sizes);
  Atom delete_window = atom(d, "WM_DELETE_WINDOW");
  // With this protocol a close request arrives as a ClientMessage and the loop can end; without it
  // a window manager would usually cut the connection.
  XSetWMProtocols(d, w, &delete_window, 1);

  GC gc = XCreateGC(d, w, 0, nullptr);
  const unsigned long corner[2] = {pixel_of(d, 0xffffff), pixel_of(d, 0x000000)};
  unsigned corner_phase = 0;

  // Mapping follows the properties, so a window manager finds title, class and type in place when
  // it first looks at the window.
  XMapWindow(d, w);
  bool mapped = false;
  bool announced = false;
  bool big = false;
  bool running = true;
  // The far future until iconifying has been asked for, so the check in the loop cannot fire
  // before then.
  auto iconify_deadline = std::chrono::steady_clock::time_point::max();
  auto announce = [&] {
    std::printf("%lu\n", w);
    std::fflush(stdout);
    announced = true;
  };

  while (running) {
    // Empties Xlib's own queue before poll: events already read from the socket wait there and
    // would not make the descriptor readable.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && !mapped) {
        mapped = true;
        XClearWindow(d, w);
        // Waits until the server has handled the clear, so the XID is printed only after that.
        XSync(d, False);
        if (o.iconify) {
          XIconifyWindow(d, w, screen);
          XFlush(d);
          iconify_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        } else {
          announce();
        }
      } else if (e.type == PropertyNotify && o.iconify && !announced && is_iconic(d, w)) {
        announce();
      } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == delete_window) {
        running = false;
      }
    }
    if (!announced && std::chrono::steady_clock::now() > iconify_deadline) announce();  // no window manager

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {sfd, POLLIN, 0}};
    // The timeout paces the animation at about 60 rounds a second, and otherwise wakes the loop
    // every 100 ms so the iconify deadline is noticed without any event.
    const int ready = poll(fds, 2, o.animate ? 16 : 100);
    if (ready < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
          big = !big;
          XResizeWindow(d, w, big ? o.width * 2 : o.width, big ? o.height * 2 : o.height);
          XFlush(d);
        } else {
          running = false;
        }
      }
    }
    if (o.animate && mapped) {
      // The phase flips before drawing, so the first square is black and the next white.
      corner_phase ^= 1u;
      XSetForeground(d, gc, corner[corner_phase]);
      XFillRectangle(d, w, gc, 0, 0, 16, 16);
      XFlush(d);
    }
  }

  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  close(sfd);
  return 0;
}
