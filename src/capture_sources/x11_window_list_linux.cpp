/*
 * Lists the top-level windows of an X desktop in the common window model and extracts their icons.
 * enumerate_x11_windows interns the atoms once, gets the ids from client_list and lets read_window
 * fill a record for each. The ids come from a running window manager's list, or else from the
 * root's children. A window can vanish between any two requests, so reads run under an error trap
 * and a window that raised an X error is dropped. Tool, owned and minimized windows are not
 * removed here, only marked in their records.
 */
#include "capture_sources/x11_window_list_linux.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/scoped.h"
#include "core/utf8_text.h"
#include "x11/display.h"
#include "x11/resources.h"

namespace hx {

namespace {

using x11::read_property;

// With False the server creates an atom it does not know yet, so a name nobody has used still
// yields a valid id to compare with.
Atom intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Latin-1 bytes equal their Unicode code points, so those from 0x80 up need exactly two
      // UTF-8 bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Interning costs a round trip to the server, so one set is built per enumeration and passed by
// reference to the readers.
struct Atoms {
  explicit Atoms(Display* d)
      : utf8_string(intern(d, "UTF8_STRING")),
        net_wm_name(intern(d, "_NET_WM_NAME")),
        net_wm_pid(intern(d, "_NET_WM_PID")),
        net_wm_state(intern(d, "_NET_WM_STATE")),
        state_hidden(intern(d, "_NET_WM_STATE_HIDDEN")),
        window_type(intern(d, "_NET_WM_WINDOW_TYPE")),
        type_normal(intern(d, "_NET_WM_WINDOW_TYPE_NORMAL")),
        type_dialog(intern(d, "_NET_WM_WINDOW_TYPE_DIALOG")) {
    // Panels, docks, the desktop itself, menus, tooltips and other helper
    // surfaces: what the other system calls tool windows.
    constexpr std::array kToolTypes = {"UTILITY", "TOOLBAR",      "DOCK",       "DESKTOP", "SPLASH",
                                       "MENU",    "DROPDOWN_MENU", "POPUP_MENU", "TOOLTIP", "NOTIFICATION",
                                       "COMBO",   "DND"};
    // tool_types must have as many elements as kToolTypes, now 12. A name added to the list needs
    // a larger array too, or this loop writes past its end.
    for (std::size_t i = 0; i < kToolTypes.size(); ++i) {
      tool_types[i] = intern(d, (std::string("_NET_WM_WINDOW_TYPE_") + kToolTypes[i]).c_str());
    }
  }
  Atom utf8_string, net_wm_name, net_wm_pid, net_wm_state, state_hidden, window_type, type_normal, type_dialog;
  std::array<Atom, 12> tool_types{};
};

// Prefers _NET_WM_NAME, but only if it really has the UTF-8 type; otherwise the type of WM_NAME
// tells how to decode it. A window with neither property gets an empty title, which the rule table
// later rejects.
std::string window_title(Display* display, Window window, const Atoms& atoms) {
  if (auto name = read_property(display, window, atoms.net_wm_name, atoms.utf8_string)) {
    if (name->type == atoms.utf8_string) return to_valid_utf8(name->bytes());
  }
  auto name = read_property(display, window, XA_WM_NAME, AnyPropertyType);
  if (!name) return {};
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes());
  if (name->type == atoms.utf8_string) return to_valid_utf8(name->bytes());
  // COMPOUND_TEXT and friends: Xlib converts through the locale.
  XTextProperty text{name->data.get(), name->type, name->format, name->count};
  char** list = nullptr;
  int count = 0;
  std::string out;
  // A positive result is the number of characters that could not be converted, and the list is
  // still usable; only negative values are failures. Just the first string is taken, and it must
  // be copied before the list is freed.
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
    if (count > 0 && list[0] != nullptr) out = list[0];
    XFreeStringList(list);
  }
  return to_valid_utf8(out);
}

std::string window_class(Display* display, Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return {};
  // Xlib allocates both strings and leaves freeing them to the caller, so the unused name needs an
  // owner as well.
  ScopedPtr<char, XFree> name(hint.res_name);
  ScopedPtr<char, XFree> klass(hint.res_class);
  return klass ? to_valid_utf8(klass.get()) : std::string();
}

bool is_tool_window(Display* display, Window window, const Atoms& atoms) {
  auto types = read_property(display, window, atoms.window_type, XA_ATOM);
  // A window that declares no type counts as an ordinary one.
  if (!types) return false;
  // The list is in order of preference: the first type this shell knows
  // decides.
  for (unsigned long type : types->longs()) {
    // Unknown types are skipped. A list of an unknown type and then DOCK gives true; NORMAL and
    // then UTILITY gives false, because NORMAL decides first.
    if (std::ranges::find(atoms.tool_types, type) != atoms.tool_types.end()) return true;
    if (type == atoms.type_normal || type == atoms.type_dialog) return false;
  }
  return false;
}

std::optional<WindowInfo> read_window(Display* display, Window window, const Atoms& atoms) {
  // One trap covers all the reads below and is checked once at the end, so a window destroyed
  // halfway yields nothing instead of a half-filled record.
  x11::XErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;

  WindowInfo info;
  info.handle = static_cast<std::int64_t>(window);
  info.title = window_title(display, window, atoms);
  info.class_name = window_class(display, window);
  // Without _NET_WM_PID the record keeps its default pid. Xlib delivers 32-bit property items as
  // longs, hence the narrowing cast.
  if (auto pid = read_property(display, window, atoms.net_wm_pid, XA_CARDINAL, 1); pid && !pid->longs().empty()) {
    info.pid = static_cast<std::uint32_t>(pid->longs()[0]);
  }
  Window owner = None;
  // A transient for the root (or for nothing) belongs to the whole group,
  // not to one window.
  if (XGetTransientForHint(display, window, &owner) != 0 && owner != None && owner != attributes.root) {
    info.owner = static_cast<std::int64_t>(owner);
  }
  bool hidden = false;
  if (auto state = read_property(display, window, atoms.net_wm_state, XA_ATOM)) {
    // Window managers set _NET_WM_STATE_HIDDEN on minimized windows, so this flag feeds both the
    // minimized and the visible field.
    hidden = std::ranges::find(state->longs(), atoms.state_hidden) != state->longs().end();
  }
  info.tool_window = is_tool_window(display, window, atoms);
  // X keeps a window's geometry while it is iconified, so a minimized
  // window is listed with the size it had.
  info.width = static_cast<std::uint32_t>(std::max(attributes.width, 0));
  info.height = static_cast<std::uint32_t>(std::max(attributes.height, 0));
  info.minimized = hidden;
  // A minimized window is usually unmapped; going by map_state alone would mark it invisible and
  // the hidden-window rule would reject it.
  info.visible = attributes.map_state == IsViewable || hidden;
  // X11 has no cloaking and no "app window" style; no-activate stays off.
  if (trap.sync() != Success) return std::nullopt;  // the window went away while it was read
  return info;
}

// An EWMH window manager runs when the root's _NET_SUPPORTING_WM_CHECK names
// a window whose own property names itself; a manager that has died leaves
// its client list behind, which then describes nothing.
bool ewmh_manager_running(Display* display, Window root) {
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK");
  x11::XErrorTrap trap(display);
  auto on_root = read_property(display, root, check, XA_WINDOW, 1);
  if (!on_root || on_root->longs().empty()) return false;
  const Window child = on_root->longs()[0];
  // The id may belong to a destroyed window, which raises an X error in the trap, or may have been
  // reused by another client, which would not name itself here.
  auto on_child = read_property(display, child, check, XA_WINDOW, 1);
  const bool confirmed = on_child && !on_child->longs().empty() && on_child->longs()[0] == child;
  return trap.sync() == Success && confirmed;
}

// Sets failure only when the final tree query fails, so an empty result without it means that
// there was nothing to list.
std::vector<Window> client_list(Display* display, std::optional<WindowEnumeration::Failure>& failure) {
  const Window root = DefaultRootWindow(display);
  const bool managed = ewmh_manager_running(display, root);
  for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
    if (!managed) break;
    x11::XErrorTrap trap(display);
    auto list = read_property(display, root, intern(display, name), XA_WINDOW, 1 << 20);
    // A missing or unreadable stacking list leads on to _NET_CLIENT_LIST, and if that fails too,
    // to the tree query below.
    if (trap.sync() != Success || !list) continue;
    std::vector<Window> windows(list->longs().begin(), list->longs().end());
    // The stacking list runs bottom to top; the listing goes top-most first.
    if (std::string_view(name) == "_NET_CLIENT_LIST_STACKING") std::ranges::reverse(windows);
    return windows;
  }
  // No EWMH window manager: the root's children, bottom to top.
  x11::XErrorTrap trap(display);
  Window root_out = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  const int ok = XQueryTree(display, root, &root_out, &parent, &children, &count);
  // Takes ownership before the error check so that both ways out free the array.
  ScopedPtr<Window, XFree> owned(children);
  if (const int code = trap.sync(); ok == 0 || code != Success) {
    failure = WindowEnumeration::Failure{"XQueryTree", code != Success ? x11::x_error_text(display, code) : "отказ"};
    return {};
  }
  std::vector<Window> windows;
  // Counts down so the top-most child comes first: a count of 3 visits 2, 1, 0, and a count of 0
  // visits nothing, with no unsigned wrap inside the loop.
  for (unsigned i = count; i-- > 0;) {
    XWindowAttributes attributes{};
    // Override-redirect windows, typically menus and tooltips, bypass window management and are
    // left out. A child destroyed since the query fails the call and is skipped.
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.override_redirect == False) {
      windows.push_back(children[i]);
    }
  }
  // Collects errors from children that vanished during the loop; the code is ignored because those
  // children were already skipped.
  trap.sync();
  return windows;
}

}  // namespace

WindowEnumeration enumerate_x11_windows(Display* display) {
  WindowEnumeration out;
  const Atoms atoms(display);
  for (Window window : client_list(display, out.failure)) {
    // The limit counts records actually read, so windows that vanished do not use it up.
    if (out.windows.size() >= kMaxCollectedWindows) break;
    if (auto info = read_window(display, window, atoms)) out.windows.push_back(std::move(*info));
  }
  return out;
}

std::expected<BgraImage, std::string> x11_window_icon(Display* display, Window window) {
  x11::XErrorTrap trap(display);
  auto icon = read_property(display, window, intern(display, "_NET_WM_ICON"), XA_CARDINAL, 1 << 24);
  if (trap.sync() != Success || !icon) return std::unexpected("нет _NET_WM_ICON");
  // Images one after another: width, height, then width × height ARGB
  // cardinals. The largest one wins.
  const std::span<const unsigned long> items = icon->longs();
  std::optional<std::pair<std::size_t, std::pair<unsigned long, unsigned long>>> best;
  for (std::size_t at = 0; at + 2 <= items.size();) {
    const unsigned long width = items[at];
    const unsigned long height = items[at + 1];
    // A bad size ends the scan, since the next header's position depends on it; images found
    // earlier remain candidates. The 4096 bounds keep the product within 2^24, and the loop
    // condition keeps the subtraction from wrapping.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || width * height > items.size() - at - 2) break;
    // The strict comparison keeps the first of several images with equal area.
    if (!best || width * height > best->second.first * best->second.second) best = {{at + 2, {width, height}}};
    // Skips the header and the pixels: a 16 × 16 image at 0 fills items 0 to 257, so the next
    // header is at 258.
    at += 2 + width * height;
  }
  if (!best) return std::unexpected("в _NET_WM_ICON нет ни одного целого изображения");
  BgraImage out;
  out.width = static_cast<std::uint32_t>(best->second.first);
  out.height = static_cast<std::uint32_t>(best->second.second);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::size_t i = 0; i < std::size_t{out.width} * out.height; ++i) {
    // Shifting gives the same byte order on any host: 0x80112233 is stored as 33 22 11 80. Alpha
    // is kept here, unlike in the screen pictures.
    const unsigned long argb = items[best->first + i];
    out.pixels[i * 4] = static_cast<std::uint8_t>(argb & 0xff);
    out.pixels[i * 4 + 1] = static_cast<std::uint8_t>((argb >> 8) & 0xff);
    out.pixels[i * 4 + 2] = static_cast<std::uint8_t>((argb >> 16) & 0xff);
    out.pixels[i * 4 + 3] = static_cast<std::uint8_t>((argb >> 24) & 0xff);
  }
  return out;
}

}  // namespace hx
