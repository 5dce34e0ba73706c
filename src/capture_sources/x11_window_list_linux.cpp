#include "capture_sources/x11_window_list_linux.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "capture_sources/window_icon_reader.h"
#include "core/log_text.h"
#include "core/scoped.h"
#include "core/utf8_text.h"
#include "x11/display.h"
#include "x11/resources.h"

namespace hx {

namespace {

using x11::read_property;

constexpr long kClassReadUnits = 2 * kMaxClassNameChars / 4 + 2;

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

// Enough of a title property for kMaxReadTitleChars characters of any
// encoding, in 32-bit units, plus one unit so a character cut by the read
// still leaves that many whole ones before it.
constexpr long kTitleReadUnits = static_cast<long>(kMaxReadTitleChars) + 1;

std::string raw_window_title(Display* display, Window window, const Atoms& atoms) {
  if (auto name = read_property(display, window, atoms.net_wm_name, atoms.utf8_string, kTitleReadUnits)) {
    if (name->type == atoms.utf8_string) return to_valid_utf8(name->bytes());
  }
  auto name = read_property(display, window, XA_WM_NAME, AnyPropertyType, kTitleReadUnits);
  if (!name) return {};
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes());
  if (name->type == atoms.utf8_string) return to_valid_utf8(name->bytes());
  // COMPOUND_TEXT and friends: Xlib converts through the locale.
  XTextProperty text{name->data.get(), name->type, name->format, name->count};
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
    if (count > 0 && list[0] != nullptr) out = list[0];
    XFreeStringList(list);
  }
  return to_valid_utf8(out);
}

// Another program writes the title: the shell keeps at most
// kMaxReadTitleChars characters of it, whatever the property holds.
std::string window_title(Display* display, Window window, const Atoms& atoms) {
  return bounded_text(raw_window_title(display, window, atoms), kMaxReadTitleChars);
}

// WM_CLASS is the instance name and then the class name, each ending in a
// NUL; only the class is used, and only its first kMaxClassNameChars characters.
std::string window_class(Display* display, Window window) {
  auto hint = read_property(display, window, XA_WM_CLASS, XA_STRING, kClassReadUnits);
  if (!hint) return {};
  const std::string bytes = hint->bytes();
  const std::size_t instance_end = bytes.find('\0');
  if (instance_end == std::string::npos) return {};
  std::string_view klass(bytes);
  klass.remove_prefix(instance_end + 1);
  klass = klass.substr(0, klass.find('\0'));
  return bounded_text(to_valid_utf8(klass), kMaxClassNameChars);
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
  const Atom property = intern(display, "_NET_WM_ICON");
  auto icon = read_window_icon([&](std::uint64_t offset, std::uint32_t count) -> std::optional<IconChunk> {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, static_cast<long>(offset), static_cast<long>(count),
                                          False, XA_CARDINAL, &type, &format, &items, &after, &raw);
    ScopedPtr<unsigned char, XFree> data(raw);
    if (status != Success || type != XA_CARDINAL || format != 32 || trap.error_code() != Success) return std::nullopt;
    IconChunk chunk;
    chunk.total_items = offset + items + after / 4;
    // Format-32 items travel as C longs in Xlib, 8 bytes each on 64-bit.
    const auto* longs = reinterpret_cast<const unsigned long*>(data.get());
    chunk.items.reserve(items);
    for (unsigned long i = 0; i < items; ++i) chunk.items.push_back(static_cast<std::uint32_t>(longs[i]));
    return chunk;
  });
  if (trap.sync() != Success) return std::unexpected("нет _NET_WM_ICON");
  return icon;
}

}  // namespace hx
