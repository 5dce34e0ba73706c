#include "shell/navigation.h"

#include <fmt/format.h>

#include <string>

#include "host/dispatcher.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/unicode_space.h"

namespace hx {

namespace {

constexpr std::size_t kMaxExternalUrlBytes = 4096;

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

CommandResult open_external_url(Host& host, const Config& config, std::string_view url) {
  const auto text = trim_unicode_white_space(url);
  if (text.empty()) return std::unexpected("пустой адрес");
  if (text.size() > kMaxExternalUrlBytes) return std::unexpected("адрес длиннее 4096 символов");
  auto parsed = parse_url(text);
  if (!parsed) return std::unexpected("некорректный адрес");
  if (!is_web_scheme(parsed->scheme)) {
    return std::unexpected(fmt::format("схема {}: разрешены только http и https", parsed->scheme));
  }
  if (!parsed->host || parsed->host->text.empty()) return std::unexpected("в адресе нет хоста");
  if (parsed->has_credentials()) return std::unexpected("адрес с логином/паролем не открываем");
  if (is_internal_address(*parsed, config)) {
    return std::unexpected("внутренний адрес открывается в окне приложения");
  }

  const auto href = parsed->href();
  log_link_line(fmt::format("open: {}", href));
  if (auto opened = host.opener().open_url(href); !opened) {
    auto message = fmt::format("системный браузер не открылся: {}", opened.error());
    log_link_line(fmt::format("error: {} — {}", href, log_text(message)));
    return std::unexpected(std::move(message));
  }
  log_link_line(fmt::format("opened: {}", href));
  return Json(nullptr);
}

namespace {

// The hand-over of a refused navigation. The window has already stayed
// where it was; only a failure needs a line of its own, since a success is
// logged by open_external_url.
void hand_over(Host& host, const Config& config, std::string url) {
  PoolJob job;
  job.run = [&host, &config, url = std::move(url)] {
    if (auto r = open_external_url(host, config, url); !r) {
      log_link_line(fmt::format("navigation denied: {} — {}", log_text(url), log_text(r.error())));
    }
  };
  job.cancel = [](const std::string&) {};
  host.task_pool().submit(std::move(job));
}

}  // namespace

bool on_navigation(Host& host, const Config& config, std::string_view url) {
  // An address that does not parse is refused as well; its job then fails in open_external_url and
  // logs "navigation denied".
  if (auto parsed = parse_url(url); parsed && is_internal_address(*parsed, config)) return true;
  hand_over(host, config, std::string(url));
  return false;
}

void on_new_window_request(Host& host, const Config& config, std::string_view url) {
  auto parsed = parse_url(trim_unicode_white_space(url));
  // Filtering before queuing means a mailto: or internal address is dropped here without a log
  // line, whereas on_navigation would log a refused mailto:.
  if (!parsed || !is_web_scheme(parsed->scheme) || is_internal_address(*parsed, config)) return;
  PoolJob job;
  job.run = [&host, &config, url = std::string(url)] { (void)open_external_url(host, config, url); };
  job.cancel = [](const std::string&) {};
  host.task_pool().submit(std::move(job));
}

void add_navigation_commands(CommandTable& table) {
  table.add({"open_external_url", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto url = ctx.args.string("url");
               if (!url) return std::unexpected(url.error());
               Host* host = &ctx.host;
               const Config* config = &ctx.config;
               // The body keeps pointers and its own string instead of ctx, so it does not depend
               // on the context still existing when it is called.
               return CommandBody([host, config, url = std::move(*url)]() -> CommandResult {
                 return open_external_url(*host, *config, url);
               });
             }});
}

}  // namespace hx
