// A command's arguments come from the page as any JSON at all: for every
// command of the real table, decoding must never fail badly, must decide the
// same way twice, and a refusal must be exactly the bridge's invalid-args
// text for that command. The bodies never run here (they would reach the
// user's real files and the desktop); each decoded call answers a marker.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/commands.h"
#include "app/startup.h"
#include "core/config.h"
#include "fuzz.h"
#include "host/dispatcher.h"

namespace hx::fuzz {
namespace {

constexpr std::uint32_t kLiveChannel = 7;

class QuietChannel : public Channel {
 public:
  std::uint32_t id() const override { return kLiveChannel; }
  Status send_json(const Json&) override { return {}; }
  Status send_bytes(std::span<const std::uint8_t>) override { return {}; }
};

// Decoding asks the host for channels and the shared states (registered by
// the application's own builder) only; anything else would mean a body ran.
class DecodeOnlyHost : public Host {
 public:
  explicit DecodeOnlyHost(const AppBuilder& builder) { builder.register_states(states_); }
  Window* window(std::string_view) override { fail("decoding used", "window"); }
  Status emit(std::string_view, const Json&) override { fail("decoding used", "emit"); }
  void post_main(std::move_only_function<void()>) override { fail("decoding used", "post_main"); }
  WorkerPool& task_pool() override { fail("decoding used", "task pool"); }
  WorkerPool& blocking_pool() override { fail("decoding used", "blocking pool"); }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override {
    fail("decoding used", "app_data_dir");
  }
  Status request_exit(int) override { fail("decoding used", "request_exit"); }
  SharedStates& states() override { return states_; }
  std::shared_ptr<Channel> channel(std::uint32_t id) override {
    return id == kLiveChannel ? channel_ : nullptr;
  }
  OpenerFacility& opener() override { fail("decoding used", "opener"); }
  AutostartFacility& autostart() override { fail("decoding used", "autostart"); }
  GlobalShortcutFacility& global_shortcut() override { fail("decoding used", "global shortcut"); }
  TrayFacility& tray() override { fail("decoding used", "tray"); }
  NotificationFacility& notifications() override { fail("decoding used", "notifications"); }

 private:
  std::shared_ptr<Channel> channel_ = std::make_shared<QuietChannel>();
  SharedStates states_;
};

const Json kDecoded = "decoded";

// A command's decoding alone, through whichever preparer its kind has (a
// command that answers later has only the later one).
Status decode(const CommandDef& def, CommandContext& ctx) {
  if (def.prepare_later) {
    auto body = def.prepare_later(ctx);
    if (!body) return std::unexpected(std::move(body.error()));
    return {};
  }
  auto body = def.prepare(ctx);
  if (!body) return std::unexpected(std::move(body.error()));
  return {};
}

// The real table with every body replaced by the marker answer, and every
// command of it run on the main thread so the answer comes back at once.
CommandTable decode_only(const CommandTable& real) {
  CommandTable table;
  for (const auto& name : real.names()) {
    CommandDef def = *real.find(name);
    def.runs_on = RunsOn::kMain;
    def.prepare = [real_def = def](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
      auto decoded = decode(real_def, ctx);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      return CommandBody([]() -> CommandResult { return kDecoded; });
    };
    def.prepare_later = {};
    table.add(std::move(def));
  }
  return table;
}

struct Fixture {
  std::shared_ptr<const Config> record = std::make_shared<const Config>(make_config());
  const Config& config = *record;
  DecodeOnlyHost host{make_app_builder(record)};
  CommandTable real = make_command_table();
  std::vector<std::string> names = real.names();
  Dispatcher dispatcher{host, config, decode_only(real)};
};

// "invalid args `<key>` for command `<command>`: <reason>", the key a
// camel-case argument name and the reason not empty.
void check_refusal(const std::string& command, std::string_view text) {
  constexpr std::string_view kHead = "invalid args `";
  if (!text.starts_with(kHead)) fail("refusal of another shape", text);
  std::string_view rest = text.substr(kHead.size());
  const auto key_end = rest.find('`');
  if (key_end == 0 || key_end == std::string_view::npos) fail("refusal without a key", text);
  for (char c : rest.substr(0, key_end)) {
    if (!std::isalpha(static_cast<unsigned char>(c))) fail("refusal with a strange key", text);
  }
  rest.remove_prefix(key_end);
  const std::string middle = fmt::format("` for command `{}`: ", command);
  if (!rest.starts_with(middle)) fail("refusal names another command", text);
  if (rest.size() == middle.size()) fail("refusal without a reason", text);
}

}  // namespace

void run_one(std::string_view input) {
  static Fixture f;
  // The codec's own parse of the page's message.
  const Json args = Json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return;

  for (const auto& name : f.names) {
    // Straight through the command's decoder, twice.
    Args decoder(name, args, [](std::uint32_t id) -> std::shared_ptr<Channel> {
      return id == kLiveChannel ? std::make_shared<QuietChannel>() : nullptr;
    });
    CommandContext ctx{f.host, f.config, decoder};
    const auto first = decode(*f.real.find(name), ctx);
    const auto again = decode(*f.real.find(name), ctx);
    if (first.has_value() != again.has_value()) fail("decoding is not stable", name);
    if (!first) {
      check_refusal(name, first.error());
      if (again.error() != first.error()) fail("refusal is not stable", first.error());
    }

    // And through the dispatcher as the page would call it.
    int answers = 0;
    std::optional<CommandResult> answer;
    f.dispatcher.dispatch(Invocation{name, args, "main", f.config.window.url, [&](CommandResult r) {
                                       ++answers;
                                       answer = std::move(r);
                                     }});
    if (answers != 1) fail("not exactly one answer", name);
    if (answer->has_value()) {
      if (**answer != kDecoded) fail("an answer that is not the body's", name);
      if (!first) fail("dispatcher accepted what the decoder refused", name);
    } else if (answer->error() == fmt::format("Command {} not allowed by ACL", name)) {
      if (std::ranges::find(f.config.access.app_commands, name) != f.config.access.app_commands.end()) {
        fail("a granted command refused", name);
      }
    } else {
      check_refusal(name, answer->error());
      if (first || answer->error() != first.error()) fail("dispatcher and decoder disagree", answer->error());
    }
  }
}

}  // namespace hx::fuzz
