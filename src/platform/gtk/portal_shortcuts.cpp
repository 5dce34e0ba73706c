/*
 * Registers global hotkeys through the desktop's shortcuts portal over asynchronous D-Bus calls.
 * Each hotkey gets a session of its own: CreateSession is asked first, its answer leads to
 * BindShortcuts, and only a good second answer records the binding. Both requests go through
 * ask(), which files a handler under the request's path, and answer(), which takes it out again
 * for the first of the portal's Response, a failed call or a time-out. Key signals are then
 * matched to a binding by session and shortcut id and passed to the handler. The maps and sets
 * have no lock, so the object belongs to the main thread.
 */
#include "platform/gtk/portal_shortcuts.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/crash.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/thread_name.h"
#include "hotkeys/shortcut_trigger.h"
#include "platform/gtk/x11_keynames.h"
#include "x11/xlib.h"

namespace hx::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Bounds only the reply to a method call itself. For the portal's requests that reply is merely a
// request handle; the real answer has its own, longer limit below.
constexpr int kCallTimeoutMs = 10'000;
// A desktop may show the user a dialog before it binds; an answer that never
// comes must still end the page's call.
constexpr guint kAnswerTimeoutS = 120;

// Completion callbacks must ask this before they touch the object their data points to: the
// destructor cancels the calls, so by then the object may be gone.
bool is_cancelled(const GErrorOut& error) { return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Gives an empty string for a null dictionary, a missing key and a value of another type alike, so
// callers have one case to test.
std::string string_entry(GVariant* dict, const char* key) {
  if (dict == nullptr) return {};
  auto value = GVariantPtr::adopt(g_variant_lookup_value(dict, key, nullptr));
  if (!value) return {};
  // A handle is accepted as plain string or as object path; g_variant_get_string reads both.
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value.get(), nullptr);
  }
  return {};
}

// The a(sa{sv}) list of a BindShortcuts answer or a ShortcutsChanged signal.
std::vector<BoundShortcut> bound_shortcuts(GVariant* list) {
  std::vector<BoundShortcut> out;
  // A missing or differently typed list counts as an empty one, so the caller may pass a failed
  // lookup straight in.
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* props = nullptr;
  // The id is borrowed from the list, while "@a{sv}" hands out a new reference each round, which
  // `owned` releases.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
    auto owned = GVariantPtr::adopt(props);
    out.push_back({id, string_entry(props, "trigger_description")});
  }
  return out;
}

// The result is a floating reference. It is meant to go straight into a g_variant_new call, which
// takes it over; nobody else frees it.
GVariant* options_with_token(const std::string& token, const char* extra_key = nullptr,
                             const std::string& extra_value = {}) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (extra_key != nullptr) g_variant_builder_add(&options, "{sv}", extra_key, g_variant_new_string(extra_value.c_str()));
  return g_variant_builder_end(&options);
}

// A portal request's answer, or why there is none.
struct Answer {
  // Starts as a non-success code, so an Answer nobody filled in does not read as a granted
  // request.
  std::uint32_t response = 2;
  GVariantPtr results;
};
using AnswerHandler = std::move_only_function<void(std::expected<Answer, std::string>)>;

// Owns the sessions it opens and the requests in flight. Callbacks carry a plain pointer to it, so
// its destructor has to cut off each way back in.
class PortalShortcuts final : public GlobalShortcutFacility {
 public:
  PortalShortcuts(GObjectPtr<GDBusConnection> bus, std::string app_name)
      : bus_(std::move(bus)),
        app_name_(std::move(app_name)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    HX_CHECK(is_main_thread());
    GDBusConnection* c = bus_.get();
    // No object path is given, so this hears the answer to any request the portal sends here.
    // answer() sorts them by path and drops those not in waiting_. One subscription made up front
    // also means no request has to subscribe before its call.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(c, kPortalName, kRequestInterface, "Response",
                                                                nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                &PortalShortcuts::on_response, this, nullptr));
    for (const char* member : {"Activated", "Deactivated", "ShortcutsChanged"}) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(c, kPortalName, kShortcutsInterface, member,
                                                                  kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                  &PortalShortcuts::on_shortcut_signal, this,
                                                                  nullptr));
    }
  }

  ~PortalShortcuts() override {
    HX_CHECK(is_main_thread());
    // Calls in flight still complete later, but as cancelled, and on_called then frees its own
    // data without using the object.
    g_cancellable_cancel(cancellable_.get());
    for (const guint s : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), s);
    for (auto& [path, waiting] : waiting_) {
      // The timer's data points to this object, so it must not fire after destruction. Removing
      // the source also frees that data. The handlers still waiting are destroyed without being
      // called.
      if (waiting.timeout != 0) g_source_remove(waiting.timeout);
    }
    // The desktop lets the keys go with the sessions; the bus delivers the
    // closes even as the process ends.
    for (const auto& [id, binding] : bindings_) close_session(binding.session);
    // close_session only queues its messages; this blocks until they are written out.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    const auto combo = parse_key_combo(candidate);
    if (!combo) return std::unexpected(combo.error());
    return HotkeyId{combo->modifiers, static_cast<std::uint32_t>(combo->keysym)};
  }

  // Registration needs two round trips to the portal, so the immediate form always refuses and
  // callers must use register_hotkey_later.
  Status register_hotkey(const HotkeyId&) override {
    return std::unexpected("the desktop's shortcuts portal answers only later");
  }

  // Checks the combination, then runs the two requests in a chain. `done` is called before this
  // returns when a check fails, and later from the main loop otherwise, so callers must cope with
  // both.
  void register_hotkey_later(const HotkeyId& id, RegisterDone done) override {
    HX_CHECK(is_main_thread());
    // One still being bound counts as registered: mute and push-to-talk may
    // be on their way at once.
    if (bindings_.contains(id) || binding_.contains(id)) {
      return done(std::unexpected("the combination is already registered by this program"));
    }
    // Null for a keysym Xlib has no name for. The text belongs to Xlib and is not freed.
    const char* key_name = XKeysymToString(id.key);
    if (key_name == nullptr) return done(std::unexpected("the combination's key has no name the desktop knows"));
    const std::string trigger = shortcut_trigger(static_cast<std::uint8_t>(id.modifiers), key_name);
    const std::string token = next_token();
    binding_.insert(id);
    // Every later outcome passes through this wrapper, so no failure path can leave the id stuck
    // in binding_. The id is taken out before the caller hears of it, so after a failure the
    // caller can register the same combination again at once.
    done = [this, id, done = std::move(done)](Status status) mutable {
      binding_.erase(id);
      done(std::move(status));
    };
    // The same token names both the request and the session; ask() needs it again to work out the
    // path on which the answer arrives.
    ask("CreateSession", g_variant_new("(@a{sv})", options_with_token(token, "session_handle_token", token)), token,
        [this, id, trigger, done = std::move(done)](std::expected<Answer, std::string> answer) mutable {
          if (!answer) return done(std::unexpected(std::move(answer.error())));
          if (auto ok = portal_outcome(answer->response, string_entry(answer->results.get(), "reason")); !ok) {
            return done(std::unexpected("the desktop did not open a shortcuts session: " + ok.error()));
          }
          std::string session = string_entry(answer->results.get(), "session_handle");
          if (session.empty()) return done(std::unexpected("the desktop opened a shortcuts session without a handle"));
          // The id stays in binding_ across this second request, since `done` has not run yet.
          bind(id, trigger, std::move(session), std::move(done));
        });
  }

  // Works on finished bindings only; a combination still waiting for the portal's answer is
  // reported as not registered.
  Status unregister_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    const auto binding = bindings_.find(id);
    if (binding == bindings_.end()) return std::unexpected("the combination is not registered");
    // Copied because the erase below destroys the binding that holds it, and the session is still
    // needed to clear the held state and to close it.
    const std::string session = binding->second.session;
    bindings_.erase(binding);
    // A key held right now ends here: the page must not be left talking.
    if (held_.erase(session) > 0) report(id, KeyState::kReleased);
    close_session(session);
    return {};
  }

  // Empty when the combination is not bound, and also when the desktop named no keys for it.
  std::string assigned_trigger(const HotkeyId& id) const override {
    const auto binding = bindings_.find(id);
    return binding == bindings_.end() ? std::string() : binding->second.assigned;
  }

  void set_handler(Handler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  // One hotkey's session, recorded only after the desktop has accepted the shortcut.
  struct Binding {
    std::string session;
    std::string trigger;   // what was asked for, also the shortcut's id
    std::string assigned;  // what the desktop says it bound
  };

  // One request whose answer is outstanding; `timeout` is the id of the GLib source that ends the
  // wait.
  struct Waiting {
    AnswerHandler then;
    guint timeout = 0;
  };

  // The process id and a growing counter keep request paths distinct. In process 4242 the first
  // registration uses hx4242_1 for its session and hx4242_2 for its bind. Only letters, digits and
  // an underscore appear, because the token becomes an element of an object path.
  std::string next_token() { return fmt::format("hx{}_{}", ::getpid(), ++tokens_); }

  // Second half of a registration: asks for exactly one shortcut in the new session, with the
  // trigger text serving as its id. From here on the session is this method's to close if the bind
  // fails.
  void bind(const HotkeyId& id, const std::string& trigger, std::string session, RegisterDone done) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    const std::string description = fmt::format("{}: {}", app_name_, trigger);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(description.c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(s@a{sv})", trigger.c_str(), g_variant_builder_end(&props));
    const std::string token = next_token();
    ask("BindShortcuts",
        g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), g_variant_builder_end(&list), "",
                      options_with_token(token)),
        token,
        [this, id, trigger, session, done = std::move(done)](std::expected<Answer, std::string> answer) mutable {
          if (!answer) {
            // Without a binding nothing else remembers this session, so each failure must close it
            // here or it would stay open on the desktop.
            close_session(session);
            return done(std::unexpected(std::move(answer.error())));
          }
          auto shortcuts = GVariantPtr::adopt(g_variant_lookup_value(answer->results.get(), "shortcuts", nullptr));
          auto assigned = bound_trigger(answer->response, string_entry(answer->results.get(), "reason"),
                                        bound_shortcuts(shortcuts.get()), trigger);
          if (!assigned) {
            close_session(session);
            return done(std::unexpected(std::move(assigned.error())));
          }
          // Recorded before `done` runs, so the id moves from binding_ to bindings_ with no gap in
          // which a second registration could slip in, and the caller can already read
          // assigned_trigger.
          bindings_[id] = Binding{session, trigger, std::move(*assigned)};
          done({});
        });
  }

  // Calls a GlobalShortcuts method whose answer comes as the Response of
  // the request named by `token`. The request's path is known before the
  // call, so an answer cannot slip past.
  void ask(const char* method, GVariant* args, const std::string& token, AnswerHandler then) {
    const std::string path = portal_request_path(g_dbus_connection_get_unique_name(bus_.get()), token);
    // The entry exists before the call is sent. A Response that overtakes the method's own reply
    // therefore still finds its handler.
    Waiting& waiting = waiting_[path];
    waiting.then = std::move(then);
    // Owned by the timer source and freed by the destroy function below, whether the source fires
    // or is removed early.
    auto* timeout = new std::pair<PortalShortcuts*, std::string>(this, path);
    waiting.timeout = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kAnswerTimeoutS,
        [](gpointer data) -> gboolean {
          run_guarded("a shortcuts portal request's time-out", [&] {
            auto* t = static_cast<std::pair<PortalShortcuts*, std::string>*>(data);
            t->first->answer(t->second, std::unexpected(fmt::format(
                                            "the desktop did not answer within {} s", kAnswerTimeoutS)),
                             /*from_timeout=*/true);
          });
          return G_SOURCE_REMOVE;
        },
        timeout, [](gpointer data) { delete static_cast<std::pair<PortalShortcuts*, std::string>*>(data); });
    // A second copy, because the call and the timer end in either order and each frees its own.
    auto* call = new std::pair<PortalShortcuts*, std::string>(this, path);
    g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kShortcutsInterface, method, args,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                           &PortalShortcuts::on_called, call);
  }

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    run_guarded("a shortcuts portal call", [&] {
      // Taken over before the cancel check, so the data is freed even when the object it points to
      // no longer exists.
      std::unique_ptr<std::pair<PortalShortcuts*, std::string>> call(
          static_cast<std::pair<PortalShortcuts*, std::string>*>(data));
      GErrorOut error;
      auto reply = GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      if (is_cancelled(error)) return;
      // Success needs no action: the reply only confirms the request, and the entry keeps waiting
      // for its Response or time-out. A failed call will get no Response, so it ends the wait now.
      if (!reply) {
        call->first->answer(call->second,
                            std::unexpected(fmt::format("the desktop's shortcuts portal failed: {}", error.message())));
      }
    });
  }

  // The single end of each request. Whichever of Response, call failure and time-out comes first
  // removes the entry; the others, and answers to requests that are not ours, find nothing and are
  // dropped.
  void answer(const std::string& path, std::expected<Answer, std::string> answer, bool from_timeout = false) {
    const auto waiting = waiting_.find(path);
    if (waiting == waiting_.end()) return;
    // Moved out and the entry erased before the call, because the handler may itself start a
    // request: the CreateSession answer runs bind(), which adds to waiting_.
    AnswerHandler then = std::move(waiting->second.then);
    // A timer that is firing ends through its own return value, so only one still pending is
    // removed here.
    if (!from_timeout && waiting->second.timeout != 0) g_source_remove(waiting->second.timeout);
    waiting_.erase(waiting);
    then(std::move(answer));
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                          GVariant* params, gpointer data) {
    run_guarded("a shortcuts portal answer", [&] {
      // g_variant_get requires a matching type, so a signal of another shape is ignored instead of
      // read.
      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
      Answer a;
      GVariant* results = nullptr;
      g_variant_get(params, "(u@a{sv})", &a.response, &results);
      a.results = GVariantPtr::adopt(results);
      static_cast<PortalShortcuts*>(data)->answer(path, std::move(a));
    });
  }

  static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                                 GVariant* params, gpointer data) {
    run_guarded("a shortcuts portal signal", [&] {
      auto* self = static_cast<PortalShortcuts*>(data);
      const std::string_view name(member);
      if (name == "ShortcutsChanged") {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const gchar* session = nullptr;
        GVariant* list = nullptr;
        // The session is borrowed from `params` and the list is a new reference; both outlive the
        // calls below.
        g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
        auto owned = GVariantPtr::adopt(list);
        self->shortcuts_changed(session, bound_shortcuts(list));
        return;
      }
      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
      const gchar* session = nullptr;
      const gchar* id = nullptr;
      // The two null pointers skip the timestamp and the options, which are not used.
      g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
      // Only three members are subscribed and ShortcutsChanged has returned above, so anything
      // other than Activated is Deactivated.
      self->activation(session, id, name == "Activated" ? KeyState::kPressed : KeyState::kReleased);
    });
  }

  // A linear search, as bindings_ is keyed by hotkey while signals name the session. The pointer
  // is good only until that binding is erased.
  const std::pair<const HotkeyId, Binding>* find_session(std::string_view session) const {
    for (const auto& entry : bindings_) {
      if (entry.second.session == session) return &entry;
    }
    return nullptr;
  }

  // Every client on the bus hears every session's signals: only ours count,
  // and a press is reported once however often the desktop repeats it.
  void activation(std::string_view session, std::string_view id, KeyState state) {
    const auto* binding = find_session(session);
    if (binding == nullptr || binding->second.trigger != id) return;
    // Held state turns repeats into edges: Activated, Activated, Deactivated, Deactivated reports
    // one press and one release. A release with no press before it is dropped too.
    const bool was_held = held_.contains(std::string(session));
    if (state == KeyState::kPressed) {
      if (was_held) return;
      held_.insert(std::string(session));
    } else {
      if (!was_held) return;
      held_.erase(std::string(session));
    }
    report(binding->first, state);
  }

  // Takes over only the description of the keys. The hotkey, the session and the shortcut id stay
  // as registered, so activations keep matching after the user picks other keys. A shortcut absent
  // from the list keeps its old description.
  void shortcuts_changed(std::string_view session, const std::vector<BoundShortcut>& shortcuts) {
    for (auto& [hotkey, binding] : bindings_) {
      if (binding.session != session) continue;
      for (const auto& s : shortcuts) {
        if (s.id != binding.trigger || s.trigger_description == binding.assigned) continue;
        binding.assigned = s.trigger_description;
        log_line(fmt::format("[hotkeys] рабочий стол назначил сочетанию {} новые клавиши «{}»", binding.trigger,
                             log_text(binding.assigned)));
      }
    }
  }

  // Sent without waiting for an outcome. It passes no cancellable, since the destructor has
  // already cancelled the shared one when it closes the sessions, and no callback, so nothing
  // returns to this object.
  void close_session(const std::string& session) {
    g_dbus_connection_call(bus_.get(), kPortalName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  void report(const HotkeyId& id, KeyState state) {
    // Called through a copy, so a handler that replaces itself through set_handler does not
    // destroy the function that is running.
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  GObjectPtr<GDBusConnection> bus_;
  std::string app_name_;
  GObjectPtr<GCancellable> cancellable_;
  std::vector<guint> subscriptions_;
  std::map<std::string, Waiting> waiting_;  // request path -> what its answer goes to
  std::map<HotkeyId, Binding> bindings_;
  std::set<HotkeyId> binding_;  // asked for, not answered yet
  std::set<std::string> held_;  // sessions whose shortcut is down
  // Raised before each use and never reset, so a late answer to an old request cannot match a
  // newer one.
  unsigned tokens_ = 0;
  Handler handler_;
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_portal_shortcuts(GObjectPtr<GDBusConnection> bus,
                                                              std::string app_name) {
  return std::make_unique<PortalShortcuts>(std::move(bus), std::move(app_name));
}

// Finds out whether the portal offers global shortcuts by reading the interface's version
// property. Any version will do; the value is not looked at. `done` gets an empty text if the
// property could be read and the reason if not.
void ask_for_shortcuts_portal(GDBusConnection* bus, GCancellable* cancellable,
                              std::move_only_function<void(std::string)> done) {
  using Done = std::move_only_function<void(std::string)>;
  g_dbus_connection_call(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        run_guarded("the shortcuts portal's version", [&] {
          // Frees the handler on each way out. After a cancel it is destroyed without being
          // called, so the caller hears nothing.
          std::unique_ptr<Done> then(static_cast<Done*>(data));
          GErrorOut error;
          auto reply =
              GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
          if (is_cancelled(error)) return;
          if (!reply) {
            return (*then)(fmt::format("the desktop's portal offers no global shortcuts ({})", error.message()));
          }
          (*then)({});
        });
      },
      new Done(std::move(done)));
}

}  // namespace hx::gtk
