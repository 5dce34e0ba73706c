// The default sink's sink inputs are the audio sessions of the default
// output. A sink input names its process in its own properties when the
// player set them (libpulse does), else its client does; a sandboxed
// player names it as its pid namespace sees it (see namespace_pid_linux.h).

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <optional>

#include "core/guard.h"
#include "process_audio/pulse_pids_linux.h"
#include "process_audio/pulse_query_linux.h"
#include "process_audio/session_pids.h"

namespace hx {

namespace {

constexpr const char* kConnectStep = "не удалось подключиться к звуковому серверу PulseAudio";
constexpr const char* kNoDefaultSink = "нет устройства вывода по умолчанию";
constexpr const char* kListStep = "не удалось перечислить аудиосессии";

// Filled by two callbacks in turn: the server info gives the name, the sink lookup the index. The
// index stays empty when the lookup delivers no sink.
struct DefaultSink {
  std::string name;
  std::optional<std::uint32_t> index;
};

// What the listing keeps of a sink input: enough to filter by sink and, when its own properties
// name no process, to ask its client afterwards.
struct SinkInput {
  std::uint32_t sink = PA_INVALID_INDEX;
  std::uint32_t client = PA_INVALID_INDEX;
  std::optional<pulse::ReportedProcess> reported;
};

// Takes two round trips, because the server info names the default sink while sink inputs refer to
// their sink by index. The second request needs the first one's answer, so they cannot be sent
// together.
std::expected<std::uint32_t, std::string> default_sink_index(pulse::Query& query) {
  DefaultSink sink;
  auto server = query.wait(pa_context_get_server_info(
                               query.context(),
                               [](pa_context*, const pa_server_info* info, void* data) {
                                 run_guarded("PulseAudio server info", [&] {
                                   if (info != nullptr && info->default_sink_name != nullptr) {
                                     // Copied into a std::string, since the info structure belongs
                                     // to libpulse and is gone after the callback.
                                     static_cast<DefaultSink*>(data)->name = info->default_sink_name;
                                   }
                                 });
                               },
                               &sink),
                           kNoDefaultSink);
  if (!server) return std::unexpected(server.error());
  // The request itself succeeded here, so the error code is given explicitly.
  if (sink.name.empty()) return std::unexpected(pulse::Query::error(kNoDefaultSink, PA_ERR_NOENTITY));

  auto found = query.wait(pa_context_get_sink_info_by_name(
                              query.context(), sink.name.c_str(),
                              [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                                run_guarded("PulseAudio sink info", [&] {
                                  // libpulse calls a list callback with eol 0 for an entry,
                                  // positive at the end and negative on an error; info holds data
                                  // only in the first case.
                                  if (eol == 0 && info != nullptr) static_cast<DefaultSink*>(data)->index = info->index;
                                });
                              },
                              &sink),
                          kNoDefaultSink);
  if (!found) return std::unexpected(found.error());
  // The server names a default sink that is gone (removed a moment ago).
  if (!sink.index) return std::unexpected(query.error(kNoDefaultSink));
  return *sink.index;
}

}  // namespace

// Works in three steps on one connection: find the default sink, list the sink inputs of all
// sinks, then turn those on the default sink into pids. An error in the first two steps fails the
// call; a process that cannot be told only shortens the result. A process with two sink inputs
// appears twice, and no sessions give an empty list.
std::expected<std::vector<std::uint32_t>, std::string> default_output_session_pids() {
  auto query = pulse::Query::connect(kConnectStep);
  if (!query) return std::unexpected(query.error());
  auto sink = default_sink_index(*query);
  if (!sink) return std::unexpected(sink.error());

  struct Listing {
    std::vector<SinkInput> inputs;
    bool failed = false;  // the server answered the listing with an error
  } listing;
  auto listed = query->wait(pa_context_get_sink_input_info_list(
                                query->context(),
                                [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                                  run_guarded("PulseAudio sink input", [&] {
                                    auto* into = static_cast<Listing*>(data);
                                    // Recorded apart from wait's own result, which is checked
                                    // separately below; entries received before the error are then
                                    // discarded with the rest.
                                    if (eol < 0) into->failed = true;
                                    if (eol != 0 || info == nullptr) return;
                                    // The properties are read now because the proplist, too, lives
                                    // only as long as the callback.
                                    into->inputs.push_back({info->sink, info->client, pulse::reported_process(info->proplist)});
                                  });
                                },
                                &listing),
                            kListStep);
  if (!listed) return std::unexpected(listed.error());
  if (listing.failed) return std::unexpected(query->error(kListStep));

  std::vector<std::uint32_t> pids;
  // One resolver serves the whole loop, so every reported process of this call goes through the
  // same object.
  pulse::PidResolver resolver;
  for (SinkInput& input : listing.inputs) {
    // Filtering comes before the client query, which spares a round trip for each session on
    // another sink.
    if (input.sink != *sink) continue;
    // The sink input's own properties win; the client is asked only when they name no process.
    // PA_INVALID_INDEX means there is no client to ask.
    if (!input.reported && input.client != PA_INVALID_INDEX) {
      // A client that cannot be asked (it left meanwhile) leaves its
      // session out, as a session whose process cannot be told.
      auto asked = query->wait(pa_context_get_client_info(
                                   query->context(), input.client,
                                   [](pa_context*, const pa_client_info* info, int eol, void* data) {
                                     run_guarded("PulseAudio client info", [&] {
                                       if (eol == 0 && info != nullptr) {
                                         *static_cast<std::optional<pulse::ReportedProcess>*>(data) =
                                             pulse::reported_process(info->proplist);
                                       }
                                     });
                                   },
                                   &input.reported),
                               kListStep);
      if (!asked) continue;
    }
    // Still empty when the client's properties name no process either; such a session is left out
    // like one whose client is gone.
    if (input.reported) pids.push_back(resolver.resolve(*input.reported));
  }
  return pids;
}

}  // namespace hx
