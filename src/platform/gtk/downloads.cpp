#include "platform/gtk/downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "core/guard.h"
#include "core/access.h"
#include "core/log.h"
#include "core/log_text.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"

namespace hx::gtk {

namespace {

// WebKit does not say which frame a download comes from. A download that
// a response started (an attachment) follows a response decision, which
// does say whether it was the top frame's; one that a link's `download`
// attribute started never had a response decision, and WebKit honours that
// attribute only for links of the linking frame's own origin (a blob: link
// carries its creator's origin inside), so the address's origin is the
// frame's. A data: link has no origin and is refused.
constexpr std::size_t kRememberedResponses = 16;

std::string_view origin_bearing_address(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (uri.starts_with(kBlob)) uri.remove_prefix(kBlob.size());
  return uri;
}

class DownloadGuard {
 public:
  DownloadGuard(GtkHost& host, WebKitWebContext* context, WebKitWebView* view)
      : host_(host), context_(GObjectPtr<WebKitWebContext>::retain(context)), view_(view) {
    started_ = g_signal_connect(context, "download-started", G_CALLBACK(&DownloadGuard::on_started), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DownloadGuard::on_decide_policy), this);
  }

  ~DownloadGuard() {
    g_signal_handler_disconnect(context_.get(), started_);
    for (auto& pending : pending_) {
      g_signal_handlers_disconnect_by_data(pending.dialog.get(), this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending.dialog.get()));
      webkit_download_cancel(pending.download.get());
    }
  }

  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

 private:
  struct Response {
    std::string uri;
    bool main_frame;
  };
  struct SaveDialog {
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> dialog;
  };

  // Only watches: whoever decides the policy, the answer stays theirs.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    return run_guarded("a download's response watch", [&]() -> gboolean {
      if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
      auto* self = static_cast<DownloadGuard*>(data);
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri == nullptr) return FALSE;
      if (self->responses_.size() == kRememberedResponses) self->responses_.pop_front();
      self->responses_.push_back({uri, webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE});
      return FALSE;
    });
  }

  // Why the download may not go on, or "" when it may.
  std::string refusal(WebKitDownload* download, std::string_view uri) {
    if (webkit_download_get_web_view(download) != view_) return "не из окна приложения";
    if (!host_.page_trusted()) return "страница окна не из доверенного источника";
    const auto answered = std::find_if(responses_.rbegin(), responses_.rend(),
                                       [uri](const Response& r) { return r.uri == uri; });
    if (answered != responses_.rend()) {
      const bool main_frame = answered->main_frame;
      responses_.erase(std::next(answered).base());
      return main_frame ? "" : "из встроенного фрейма";
    }
    if (!is_page_trusted(host_.config(), "main", origin_bearing_address(uri))) {
      return "адрес не из доверенного источника";
    }
    return "";
  }

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    run_guarded("a download's start", [&] {
      auto* self = static_cast<DownloadGuard*>(data);
      const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
      const std::string uri = raw != nullptr ? raw : "";
      const std::string why = self->refusal(download, uri);
      if (!why.empty()) {
        webkit_download_cancel(download);
        log_line(fmt::format("[downloads] загрузка отклонена ({}): {}", why, log_text(uri)));
        return;
      }
      g_signal_connect(download, "decide-destination", G_CALLBACK(&DownloadGuard::on_decide_destination), self);
    });
  }

  // The answer comes later, from the dialog; WebKit holds the download
  // until it is given a destination or cancelled.
  static gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer data) {
    return run_guarded("a download's destination", [&]() -> gboolean {
      auto* self = static_cast<DownloadGuard*>(data);
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
      auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
          "Сохранить файл", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
          "_Сохранить", "_Отмена"));
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        gtk_file_chooser_set_current_folder(chooser, folder);
      }
      const GCharPtr name(g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download"));
      gtk_file_chooser_set_current_name(chooser, name.get());
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
      g_signal_connect(dialog.get(), "response", G_CALLBACK(&DownloadGuard::on_response), self);
      GtkNativeDialog* shown = GTK_NATIVE_DIALOG(dialog.get());
      self->pending_.push_back({GObjectPtr<WebKitDownload>::retain(download), std::move(dialog)});
      gtk_native_dialog_show(shown);
      return TRUE;
    });
  }

  static void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    run_guarded("the save dialog's answer", [&] {
      auto* self = static_cast<DownloadGuard*>(data);
      const auto it = std::ranges::find_if(self->pending_, [dialog](const SaveDialog& p) {
        return GTK_NATIVE_DIALOG(p.dialog.get()) == dialog;
      });
      if (it == self->pending_.end()) return;
      WebKitDownload* download = it->download.get();
      GCharPtr uri;
      if (response == GTK_RESPONSE_ACCEPT) uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
      if (uri) {
        // The dialog has asked before an existing file is chosen.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri.get());
      } else {
        webkit_download_cancel(download);
      }
      self->pending_.erase(it);
    });
  }

  GtkHost& host_;
  GObjectPtr<WebKitWebContext> context_;
  WebKitWebView* view_;
  gulong started_ = 0;
  std::deque<Response> responses_;
  std::list<SaveDialog> pending_;
};

}  // namespace

void guard_downloads(GtkHost& host, WebKitWebContext* context, WebKitWebView* view) {
  auto* guard = new DownloadGuard(host, context, view);
  g_object_set_data_full(G_OBJECT(view), "hx-download-guard", guard,
                         [](gpointer p) { delete static_cast<DownloadGuard*>(p); });
}

}  // namespace hx::gtk
