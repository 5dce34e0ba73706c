// The shell's web extension: it runs inside each sandboxed web process and
// does one thing, deliver channel messages from the page's shared-memory
// ring to the bridge in the page's top frame. For every new top-frame
// document it says hello to the shell, which replies with that document's
// ring (a memfd): the reply reaches exactly the page that asked, even while
// another web process still shows the previous document. The shell then
// sends a wake-up naming the ring whenever it has written, which this side
// answers once it has drained every message. Byte messages are copied
// once, out of the ring into an ArrayBuffer of the page's engine; JSON
// messages are parsed here. A message the page's engine has no room for is
// skipped whole and the channel gets an error in its place. The ring's
// contents are checked as untrusted input: a record that does not add up
// stops the ring for good.

#include <sys/mman.h>
#include <sys/stat.h>
#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "core/scoped.h"
#include "core/unique_fd.h"
#include "host/channel_ring.h"

namespace {

using JscValuePtr = hx::ScopedPtr<JSCValue, g_object_unref>;
using JscContextPtr = hx::ScopedPtr<JSCContext, g_object_unref>;

std::vector<std::string>* g_origins = nullptr;  // set once, at load

// The page's mapping of the ring, unmapped with it.
struct PageRingView {
  PageRingView(std::byte* data, std::size_t size, guint64 generation)
      : data_(data), size_(size), generation_(generation), reader_(std::span(data, size)) {}
  ~PageRingView() {
    pending_.reset();
    ::munmap(data_, size_);
  }
  PageRingView(const PageRingView&) = delete;
  PageRingView& operator=(const PageRingView&) = delete;
  std::byte* data_;
  std::size_t size_;
  guint64 generation_;
  hx::ring::Reader reader_;
  // The typed array a byte message is being copied into, across wake-ups
  // when the message comes in fragments.
  JscValuePtr pending_;
};

constexpr const char* kRingKey = "hx-ring";
constexpr const char* kFrameKey = "hx-top-frame";

// scheme://host[:port] of an address, as the bridge compares origins.
std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  const hx::ScopedPtr<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return {};
  std::string out;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  if (scheme != nullptr && host != nullptr) {
    out = std::string(scheme) + "://" + host;
    if (g_uri_get_port(parsed.get()) > 0) out += ":" + std::to_string(g_uri_get_port(parsed.get()));
  }
  return out;
}

bool trusted(WebKitWebPage* page) {
  const std::string origin = origin_of(webkit_web_page_get_uri(page));
  for (const auto& o : *g_origins) {
    if (o == origin) return true;
  }
  return false;
}

void take_ring(WebKitWebPage* page, WebKitUserMessage* message) {
  if (std::strcmp(webkit_user_message_get_name(message), hx::ring::kRingMessage) != 0) return;
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (fds == nullptr || g_unix_fd_list_get_length(fds) != 1 || params == nullptr ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(tt)"))) {
    return;
  }
  guint64 capacity = 0;
  guint64 generation = 0;
  g_variant_get(params, "(tt)", &capacity, &generation);
  const hx::UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
  if (!fd) return;
  struct stat st{};
  const std::size_t size = hx::ring::kControlSize + capacity;
  // The mapping must hold what the header promises, and no more is trusted.
  if (::fstat(fd.get(), &st) != 0 || capacity == 0 || capacity > (1u << 30) ||
      static_cast<std::size_t>(st.st_size) < size) {
    return;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return;
  g_object_set_data_full(G_OBJECT(page), kRingKey, new PageRingView(static_cast<std::byte*>(p), size, generation),
                         [](gpointer v) { delete static_cast<PageRingView*>(v); });
}

// What the page's channel gets in place of a message that found no room in
// the page: the error message a capture sends when it fails.
constexpr const char* kLostJson =
    R"({"message":"сообщение канала потеряно: странице не хватило памяти для его байтов","type":"error"})";

// The shell logs a lost message; this process tells it once per run.
void report_lost(WebKitWebPage* page, guint64 generation) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(hx::ring::kLostMessage, g_variant_new("(t)", generation)), nullptr, nullptr,
      nullptr);
}

// Drains the ring into the top frame's bridge; false when the ring broke.
bool drain(WebKitWebPage* page) {
  auto* view = static_cast<PageRingView*>(g_object_get_data(G_OBJECT(page), kRingKey));
  if (view == nullptr) return true;
  auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kFrameKey));
  JscContextPtr context_ref;
  JscValuePtr native_ref;
  if (frame != nullptr && trusted(page)) {
    context_ref.reset(webkit_frame_get_js_context(frame));
    const JscValuePtr global(jsc_context_get_global_object(context_ref.get()));
    native_ref.reset(jsc_value_object_get_property(global.get(), "__halvexNative"));
    if (!jsc_value_is_object(native_ref.get())) native_ref.reset();
  }
  JSCContext* context = context_ref.get();
  JSCValue* native = native_ref.get();
  // Byte messages are copied straight into memory the engine owns (an
  // ArrayBuffer over outside memory would need the engine's cage off, which
  // the web process forbids); JSON goes through a buffer and is parsed.
  // Messages go to the page in batches: one call into the engine for many.
  constexpr guint kBatch = 64;
  constexpr std::size_t kBatchBytes = 4u << 20;
  std::size_t batched = 0;
  const hx::ScopedPtr<GPtrArray, g_ptr_array_unref> batch_ref(g_ptr_array_new_with_free_func(g_object_unref));
  GPtrArray* batch = batch_ref.get();
  auto flush = [&] {
    if (batch->len == 0) return;
    const JscValuePtr list(jsc_value_new_array_from_garray(context, batch));
    const JscValuePtr r(jsc_value_object_invoke_method(native, "ring", JSC_TYPE_VALUE, list.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context);
    g_ptr_array_set_size(batch, 0);
    batched = 0;
  };
  auto add = [&](const hx::ring::Message& m, JSCValue* value) {
    g_ptr_array_add(batch, jsc_value_new_number(context, m.channel));
    g_ptr_array_add(batch, jsc_value_new_number(context, m.serial));
    g_ptr_array_add(batch, value);
    batched += m.size;
    if (batch->len >= kBatch * 3 || batched >= kBatchBytes) flush();
  };
  const auto result = view->reader_.drain(
      [&](std::size_t n, hx::ring::Kind kind) -> std::optional<std::span<std::uint8_t>> {
        if (kind == hx::ring::Kind::kBytes && native != nullptr) {
          // Page script can use up the engine's room for array buffers; the
          // engine then refuses, with an exception, whatever the size.
          view->pending_.reset(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, n));
          jsc_context_clear_exception(context);
          gsize length = 0;
          auto* data = view->pending_ ? static_cast<std::uint8_t*>(
                                            jsc_value_typed_array_get_data(view->pending_.get(), &length))
                                      : nullptr;
          if (!view->pending_ || length != n || (n > 0 && data == nullptr)) {
            view->pending_.reset();
            return std::nullopt;
          }
          return std::span(data, n);
        }
        auto* buffer = static_cast<std::uint8_t*>(g_try_malloc(n + 1));
        if (buffer == nullptr) return std::nullopt;
        return std::span(buffer, n);
      },
      [&](const hx::ring::Message& m) {
        JSCValue* value = nullptr;
        if (view->pending_) {
          const JscValuePtr array(view->pending_.release());
          if (native != nullptr && jsc_value_get_context(array.get()) == context) {
            value = jsc_value_typed_array_get_buffer(array.get());
          }
        } else {
          if (native != nullptr && m.kind == hx::ring::Kind::kJson) {
            m.bytes[m.size] = 0;
            value = jsc_value_new_from_json(context, reinterpret_cast<const char*>(m.bytes));
          }
          g_free(m.bytes);
        }
        if (value == nullptr) {
          if (context != nullptr) jsc_context_clear_exception(context);
          return;
        }
        add(m, value);
      },
      [&](std::uint8_t* p) {
        if (view->pending_) {
          view->pending_.reset();
        } else {
          g_free(p);
        }
      },
      [&](const hx::ring::Message& m) {
        // The channel hears of the loss as of any failed message, and later
        // messages go on arriving.
        report_lost(page, view->generation_);
        if (native == nullptr) return;
        JSCValue* value = jsc_value_new_from_json(context, kLostJson);
        if (value == nullptr) {
          jsc_context_clear_exception(context);
          return;
        }
        add(m, value);
      });
  flush();
  return result == hx::ring::DrainResult::kOk;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), hx::ring::kCollectGarbageMessage) == 0) {
    if (auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kFrameKey))) {
      // The engine's own collector, as the page would run it under memory
      // pressure; JSCContext has no call for it.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      JSGarbageCollect(webkit_frame_get_javascript_global_context(frame));
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    webkit_user_message_send_reply(message, webkit_user_message_new(hx::ring::kCollectedReply, nullptr));
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), hx::ring::kWakeMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  guint64 generation = 0;
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
    g_variant_get(params, "(t)", &generation);
  }
  auto* view = static_cast<PageRingView*>(g_object_get_data(G_OBJECT(page), kRingKey));
  // A wake-up for a ring this page does not hold (it went to another
  // document's page): the shell must not take the silence for draining.
  const char* reply = view == nullptr || view->generation_ != generation ? hx::ring::kNoRingReply
                      : drain(page)                                      ? hx::ring::kDrainedReply
                                                                         : hx::ring::kBrokenReply;
  webkit_user_message_send_reply(message, webkit_user_message_new(reply, nullptr));
  return TRUE;
}

void on_hello_reply(GObject* source, GAsyncResult* result, gpointer) {
  auto* page = WEBKIT_WEB_PAGE(source);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error);
  if (error != nullptr) g_error_free(error);
  if (reply == nullptr) return;
  const hx::ScopedPtr<WebKitUserMessage, g_object_unref> owned(
      g_object_is_floating(reply) ? WEBKIT_USER_MESSAGE(g_object_ref_sink(reply)) : reply);
  take_ring(page, owned.get());
}

// The top frame, as the default world's window object is made for it: the
// only frame messages are delivered into. Each new document asks for a
// ring of its own; the previous document's ring goes at once.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kFrameKey, g_object_ref(frame), g_object_unref);
  g_object_set_data(G_OBJECT(page), kRingKey, nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(hx::ring::kHelloMessage, nullptr), nullptr,
                                       &on_hello_reply, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* data) {
  g_origins = new std::vector<std::string>();
  auto* variant = const_cast<GVariant*>(data);
  if (variant != nullptr && g_variant_is_of_type(variant, G_VARIANT_TYPE("as"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, variant);
    const char* origin = nullptr;
    while (g_variant_iter_next(&iter, "&s", &origin)) g_origins->emplace_back(origin);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object_cleared),
                   nullptr);
}
