/*
 * Takes one call through the access check, table lookup and argument decoding, then runs its body
 * on the thread or pool its table entry names. Refusals, unknown names and decoding failures are
 * answered at once, before any body runs. After that the answer comes from the body, or from the
 * pool's cancel callback.
 */
#include "host/dispatcher.h"

#include <fmt/format.h>

#include <memory>

#include "core/access.h"

namespace hx {

void CommandTable::add(CommandDef def) {
  // The key is copied before def is moved, so the stored entry keeps its name; adding a name again
  // replaces the earlier entry.
  std::string name = def.name;
  commands_.insert_or_assign(std::move(name), std::move(def));
}

const CommandDef* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, def] : commands_) out.push_back(name);
  return out;
}

Dispatcher::Dispatcher(Host& host, const Config& config, CommandTable table)
    : host_(host), config_(config), table_(std::move(table)) {}

void Dispatcher::dispatch(Invocation call) {
  // Holds call by reference, so it is usable only until call.respond is moved away.
  const auto refuse = [&] {
    call.respond(std::unexpected(fmt::format("Command {} not allowed by ACL", call.name)));
  };
  if (!is_page_trusted(config_, call.window, call.page_url)) return refuse();
  // A name that is_known_command rejects skips the grant check; if the table lacks it too, the
  // answer is "not found", not the ACL text.
  if (is_known_command(call.name) && !is_command_granted(config_.access, call.name)) {
    return refuse();
  }

  const CommandDef* def = table_.find(call.name);
  if (def == nullptr) {
    call.respond(std::unexpected(fmt::format("Command {} not found", call.name)));
    return;
  }

  // args and ctx live in this frame, which can end before a pool job runs, so a prepared body must
  // own its decoded values.
  Args args(call.name, call.args, [this](std::uint32_t id) { return host_.channel(id); });
  CommandContext ctx{host_, config_, args};
  // Handled before prepare is called, because these entries fill prepare_later instead and calling
  // an empty std::function throws.
  if (def->runs_on == RunsOn::kMainLater) {
    auto later = def->prepare_later(ctx);
    if (!later) {
      call.respond(std::unexpected(std::move(later.error())));
      return;
    }
    (*later)(std::move(call.respond));
    return;
  }
  auto prepared = def->prepare(ctx);
  if (!prepared) {
    call.respond(std::unexpected(std::move(prepared.error())));
    return;
  }

  switch (def->runs_on) {
    case RunsOn::kMain:
    case RunsOn::kMainLater:
      call.respond((*prepared)());
      return;
    case RunsOn::kTask: {
      // One responder shared by the run and the cancel path: exactly one of
      // them fires.
      auto respond = std::make_shared<decltype(call.respond)>(std::move(call.respond));
      host_.task_pool().submit(PoolJob{
          [body = std::move(*prepared), respond]() mutable { (*respond)(body()); },
          [respond](const std::string& why) { (*respond)(std::unexpected(why)); }});
      return;
    }
    case RunsOn::kJob: {
      auto respond = std::make_shared<decltype(call.respond)>(std::move(call.respond));
      std::string format = def->job_failure_format;
      host_.blocking_pool().submit(PoolJob{
          [body = std::move(*prepared), respond]() mutable { (*respond)(body()); },
          [respond, format](const std::string& why) {
            // Json(false) is a successful result, so the page's call resolves with false; a
            // non-empty format such as "failed: {}" makes it reject with the pool's reason filled
            // in.
            if (format.empty()) {
              (*respond)(Json(false));
            } else {
              (*respond)(std::unexpected(fmt::format(fmt::runtime(format), why)));
            }
          }});
      return;
    }
  }
}

}  // namespace hx
