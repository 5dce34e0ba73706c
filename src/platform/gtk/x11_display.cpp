#include "platform/gtk/x11_display.h"

namespace hx::gtk {

ModifierBits read_modifier_bits(Display* display) {
  ModifierBits bits;
  ScopedPtr<XModifierKeymap, XFreeModifiermap> map(XGetModifierMapping(display));
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  int per_keycode = 0;
  ScopedPtr<KeySym, XFree> keysyms(
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), max_keycode - min_keycode + 1, &per_keycode));
  if (!map || !keysyms) return bits;

  // The lowest modifier bit that carries each kind of key; a layout may put
  // Meta beside Super, so Alt keys win over Meta for "alt".
  unsigned alt = 0;
  unsigned meta = 0;
  unsigned super = 0;
  const auto first = [](unsigned& slot, unsigned bit) {
    if (slot == 0) slot = bit;
  };
  // Shift, Lock and Control (bits 0-2) are fixed; only Mod1-Mod5 move.
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
    const unsigned bit = 1u << mod;
    for (int i = 0; i < map.get()->max_keypermod; ++i) {
      const int keycode = map.get()->modifiermap[mod * map.get()->max_keypermod + i];
      if (keycode < min_keycode || keycode > max_keycode) continue;
      for (int level = 0; level < per_keycode; ++level) {
        switch (keysyms.get()[(keycode - min_keycode) * per_keycode + level]) {
          case XK_Alt_L: case XK_Alt_R: first(alt, bit); break;
          case XK_Meta_L: case XK_Meta_R: first(meta, bit); break;
          case XK_Super_L: case XK_Super_R: first(super, bit); break;
          case XK_Num_Lock: first(bits.num_lock, bit); break;
          case XK_Scroll_Lock: first(bits.scroll_lock, bit); break;
          default: break;
        }
      }
    }
  }
  if (alt == 0) alt = meta;
  if (alt != 0) bits.alt = alt;
  if (super != 0) bits.super = super;
  return bits;
}

}  // namespace hx::gtk
