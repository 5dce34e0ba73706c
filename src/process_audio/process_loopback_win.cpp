// Process loopback as the Windows audio service offers it: the virtual
// device "VAD\Process_Loopback" is activated asynchronously with the target
// process in a VT_BLOB, the service completes the activation on a thread of
// its own through our agile handler, and the activated IAudioClient is a
// loopback capture client of that process tree. It has no mix format of its
// own, so it is initialised with a fixed 48 kHz float format and converts
// to it by itself.

#include "process_audio/process_loopback_win.h"

#include <objbase.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/com_object_win.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/win_text.h"
#include "process_audio/audio_error.h"

namespace hx {

namespace {

using Clock = std::chrono::steady_clock;

// The message carries names other programs chose (process names).
void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

std::uint32_t as_code(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

// Null means the system's own function is used; replace_activate_function swaps it.
std::atomic<wasapi::ActivateAudioInterfaceAsyncFn> placed_activate{nullptr};
// Held as a bare millisecond count; activate_process_loopback reads it when its wait begins, so a
// change does not affect a wait already running.
std::atomic<std::chrono::milliseconds::rep> activation_bound_ms{kActivationBoundMs};

// mmdevapi.dll stays loaded for the life of the process once looked up:
// the service calls back into the handler it was given on its own thread.
std::expected<wasapi::ActivateAudioInterfaceAsyncFn, HRESULT> system_activate_function() {
  // The static is initialised once, even with several threads calling. A failure is kept as well:
  // later calls return the same error without trying to load again.
  static const std::expected<wasapi::ActivateAudioInterfaceAsyncFn, HRESULT> resolved =
      []() -> std::expected<wasapi::ActivateAudioInterfaceAsyncFn, HRESULT> {
    HMODULE module = LoadLibraryW(L"mmdevapi.dll");
    if (module == nullptr) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
    FARPROC found = GetProcAddress(module, "ActivateAudioInterfaceAsync");
    if (found == nullptr) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
    return reinterpret_cast<wasapi::ActivateAudioInterfaceAsyncFn>(reinterpret_cast<void (*)()>(found));
  }();
  return resolved;
}

std::expected<wasapi::ActivateAudioInterfaceAsyncFn, HRESULT> activate_function() {
  // A placed function wins before the system lookup, so mmdevapi.dll is not loaded on its account.
  if (auto placed = placed_activate.load()) return placed;
  return system_activate_function();
}

// The service completes the activation on a thread of its own, so the
// handler must be agile: it says so through IAgileObject and aggregates the
// free-threaded marshaler, so no apartment ever gets a proxy of it. It owns
// the completion event, which thus outlives a completion that comes after
// the wait gave up.
class ActivationCompletionHandler final
    : public ComObject<IActivateAudioInterfaceCompletionHandler, IAgileObject> {
 public:
  static ComPtr<ActivationCompletionHandler> create(UniqueHandle event) {
    // The marshaler needs the finished object as its outer unknown, so it is added after
    // construction.
    ComPtr<ActivationCompletionHandler> handler(new ActivationCompletionHandler(std::move(event)));
    // Without the marshaler the object is still agile to COM through
    // IAgileObject; only a cross-apartment marshal would then fail.
    IUnknown* outer = static_cast<IActivateAudioInterfaceCompletionHandler*>(handler.get());
    (void)CoCreateFreeThreadedMarshaler(outer, handler->marshaler_.out());
    return handler;
  }

  // Runs on the service's thread while activate_process_loopback waits. The operation is stored
  // before the event is set, so a waiter that wakes finds it in take(). A null operation still
  // sets the event, and the waiter then gets an empty pointer instead of waiting out the bound.
  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override {
    {
      std::lock_guard lock(mutex_);
      // After the wait gave up nobody takes the operation; keeping it
      // would hold the operation and this handler in a cycle.
      if (!abandoned_ && operation != nullptr) {
        // The pointer is only lent for the duration of the call, so completed_ needs a reference
        // of its own.
        operation->AddRef();
        completed_.reset();
        completed_ = ComPtr<IActivateAudioInterfaceAsyncOperation>(operation);
      }
    }
    (void)SetEvent(event_.get());
    log_audio("ActivateCompleted: колбэк активации получен");
    return S_OK;
  }

  HANDLE event() const { return event_.get(); }

  // Hands the stored operation over to the caller, leaving the handler without a hold on it. The
  // lock is needed because the completion writes the same field from another thread.
  ComPtr<IActivateAudioInterfaceAsyncOperation> take() {
    std::lock_guard lock(mutex_);
    return std::move(completed_);
  }

  // The flag and the reset share one lock with ActivateCompleted: a completion that came earlier
  // is dropped here, and a later one sees the flag and stores nothing. After a successful take()
  // this merely closes the handler to further completions.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    completed_.reset();
  }

 private:
  explicit ActivationCompletionHandler(UniqueHandle event) : event_(std::move(event)) {}
  ~ActivationCompletionHandler() override = default;

  HRESULT query_other(REFIID iid, void** out) override {
    // IMarshal is answered by the free-threaded marshaler, which passes the direct pointer between
    // apartments of this process. When its creation failed, the query ends in E_NOINTERFACE.
    if (IsEqualIID(iid, __uuidof(IMarshal)) && marshaler_) return marshaler_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

  UniqueHandle event_;
  ComPtr<IUnknown> marshaler_;
  // Guards completed_ and abandoned_, which the waiting thread and the service's thread both
  // touch.
  std::mutex mutex_;
  ComPtr<IActivateAudioInterfaceAsyncOperation> completed_;
  bool abandoned_ = false;
};

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The derived fields must agree with the basic ones or Initialize refuses the format: stereo
// 32-bit float at 48000 Hz has 8-byte frames and 384000 bytes a second. cbSize 0 says that no
// extension follows the structure.
WAVEFORMATEX wave_format_of(const AudioFormat& format) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = format.is_float ? kFormatTagIeeeFloat : kFormatTagPcm;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.sample_rate;
  wave.wBitsPerSample = format.bits_per_sample;
  wave.nBlockAlign = static_cast<WORD>(format.block_align());
  wave.nAvgBytesPerSec = format.sample_rate * wave.nBlockAlign;
  wave.cbSize = 0;
  return wave;
}

// The device's own format, made safe, for the last Initialize attempt.
std::expected<AudioFormat, std::string> sanitized_mix_format(IAudioClient& client) {
  WAVEFORMATEX* mix = nullptr;
  const HRESULT hr = client.GetMixFormat(&mix);
  if (FAILED(hr)) return std::unexpected(hresult_audio_text("GetMixFormat", hr));
  // Success with a null pointer is handled apart, because the structure is read right after this.
  if (mix == nullptr) {
    log_audio("GetMixFormat вернул null");
    return std::unexpected(std::string("не удалось определить формат звука устройства вывода"));
  }
  // Copied before the memory is freed, as the fields are still needed below. Only the base
  // structure is copied; an extensible format's extra part is dropped, while its tag stays.
  const WAVEFORMATEX reported = *mix;
  CoTaskMemFree(mix);
  const SanitizedMixFormat safe =
      sanitize_mix_format(reported.nSamplesPerSec, reported.nChannels, reported.wBitsPerSample, reported.wFormatTag);
  if (safe.changed) {
    log_audio(unusual_mix_format_message(reported.nSamplesPerSec, reported.nChannels, reported.wBitsPerSample));
  }
  return safe.format;
}

}  // namespace

// Returns the function placed before, so a caller can put it back; null restores the system's own.
wasapi::ActivateAudioInterfaceAsyncFn replace_activate_function(wasapi::ActivateAudioInterfaceAsyncFn activate) {
  return placed_activate.exchange(activate);
}

std::chrono::milliseconds replace_activation_bound(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(activation_bound_ms.exchange(bound.count()));
}

std::string last_error_audio_text(std::string_view step) {
  // Read before anything else, since formatting the text could call Windows functions that
  // overwrite the thread's last error. For the same reason callers should come here straight after
  // the failed call.
  const DWORD error = GetLastError();
  return audio_error(fmt::format("{}: {}", step, win32_error_text(error)), as_code(HRESULT_FROM_WIN32(error)));
}

std::string hresult_audio_text(std::string_view step, HRESULT hr) {
  return audio_error(fmt::format("{}: {}", step, hresult_text(hr)), as_code(hr));
}

CaptureStopEvent::CaptureStopEvent(AudioCaptureControl& control, UniqueHandle event)
    : control_(control), event_(std::move(event)) {
  // Taken from the member, because the parameter of the same kind has already been moved from. The
  // waker keeps only this raw handle, so it must not outlive event_.
  HANDLE handle = event_.get();
  control_.set_waker([handle] { (void)SetEvent(handle); });
}

// The body runs before the members are destroyed, so the waker is gone before event_ closes its
// handle.
CaptureStopEvent::~CaptureStopEvent() { control_.set_waker(nullptr); }

std::expected<std::unique_ptr<CaptureStopEvent>, std::string> CaptureStopEvent::create(AudioCaptureControl& control,
                                                                                      std::string_view step) {
  // Manual reset: once set it stays set, so a stop requested before a wait begins still ends that
  // wait.
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::unexpected(last_error_audio_text(step));
  return std::unique_ptr<CaptureStopEvent>(new CaptureStopEvent(control, std::move(event)));
}

// Blocks until the service answers, `stop` is set or the bound passes. `stop` may be null, in
// which case only the answer and the bound count. The client returned is activated but not
// initialised; initialize_loopback_client does that.
std::expected<ComPtr<IAudioClient>, std::string> activate_process_loopback(std::uint32_t pid, LoopbackMode mode,
                                                                           HANDLE stop) {
  if (pid == 0) return std::unexpected(std::string("не выбран процесс для захвата звука"));
  const std::string_view mode_name = loopback_mode_name(mode);
  log_audio(fmt::format("активация process loopback для pid={}, режим={}", pid, mode_name));

  // Lives on this stack until the service has copied it during the call.
  wasapi::AudioClientActivationParams params{};
  params.ActivationType = wasapi::kActivationTypeProcessLoopback;
  params.ProcessLoopbackParams.TargetProcessId = pid;
  params.ProcessLoopbackParams.ProcessLoopbackMode = static_cast<wasapi::ProcessLoopbackMode>(mode);
  PROPVARIANT variant{};
  variant.vt = VT_BLOB;
  variant.blob.cbSize = sizeof(params);
  // The variant only borrows the stack structure. It must not go through PropVariantClear, which
  // would free this pointer as COM task memory.
  variant.blob.pBlobData = reinterpret_cast<BYTE*>(&params);
  std::array<std::uint8_t, sizeof(params)> bytes{};
  std::memcpy(bytes.data(), &params, sizeof(params));
  log_audio(fmt::format(
      "активация pid={}: устройство=«{}», режим={} ({}), TargetProcessId={}, размер AUDIOCLIENT_ACTIVATION_PARAMS={} "
      "Б, PROPVARIANT: vt=VT_BLOB({}), cbSize={}, pBlobData={}, blob=[{}]",
      pid, kProcessLoopbackDevice, mode_name, static_cast<std::uint32_t>(mode), pid, sizeof(params),
      static_cast<unsigned>(variant.vt), variant.blob.cbSize, static_cast<const void*>(variant.blob.pBlobData),
      hex_byte_list(bytes)));

  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::unexpected(last_error_audio_text("CreateEventW для активации"));
  ComPtr<ActivationCompletionHandler> handler = ActivationCompletionHandler::create(std::move(event));

  // Whatever way this ends, a completion still to come finds nobody
  // waiting and keeps nothing.
  struct Abandon {
    ActivationCompletionHandler& handler;
    // Declared after the handler pointer, so it runs before that reference is released, on every
    // return below.
    ~Abandon() { handler.abandon(); }
  } abandon{*handler.get()};

  auto activate = activate_function();
  if (!activate) return std::unexpected(hresult_audio_text("ActivateAudioInterfaceAsync", activate.error()));
  ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
  HRESULT hr = (*activate)(wasapi::kVirtualAudioDeviceProcessLoopback, __uuidof(IAudioClient), &variant,
                           handler.get(), operation.out());
  if (FAILED(hr) || !operation) return std::unexpected(hresult_audio_text("ActivateAudioInterfaceAsync", hr));
  // The handler is given the operation again when it completes.
  operation.reset();

  const auto started = Clock::now();
  HANDLE waited_on[2] = {handler->event(), stop};
  // With a null `stop` the count is 1 and the second slot is not looked at. When both handles are
  // set, the lowest index is reported, so an answer that has arrived wins over a stop.
  const DWORD wait = WaitForMultipleObjects(stop != nullptr ? 2 : 1, waited_on, FALSE,
                                            static_cast<DWORD>(activation_bound_ms.load()));
  if (wait == WAIT_OBJECT_0 + 1) {
    log_audio(fmt::format("активация pid={}: захват остановлен до ответа службы ({} мс)", pid, elapsed_ms(started)));
    return std::unexpected(std::string("захват остановлен до ответа службы звука"));
  }
  // Covers a timeout and a failed wait alike; the logged value tells them apart (258 is
  // WAIT_TIMEOUT, 4294967295 is WAIT_FAILED).
  if (wait != WAIT_OBJECT_0) {
    log_audio(fmt::format("активация pid={}: таймаут ожидания колбэка ({} мс), wait={}", pid, elapsed_ms(started),
                          wait));
    return std::unexpected(activation_timeout_error());
  }

  ComPtr<IActivateAudioInterfaceAsyncOperation> completed = handler->take();
  if (!completed) {
    log_audio(fmt::format("активация pid={}: обработчик не вернул операцию", pid));
    return std::unexpected(
        std::string("не удалось начать захват звука: Windows не вернула результат активации. Попробуйте выбрать "
                    "приложение ещё раз"));
  }
  // Two codes are in play: hr says whether the result could be read, `activated` whether the
  // activation itself succeeded. Starting from E_FAIL keeps an unset result from passing as
  // success.
  HRESULT activated = E_FAIL;
  ComPtr<IUnknown> interface_;
  hr = completed->GetActivateResult(&activated, interface_.out());
  if (FAILED(hr)) {
    log_audio(fmt::format("GetActivateResult pid={}: код 0x{}", pid, hex32(as_code(hr))));
    return std::unexpected(hresult_audio_text("GetActivateResult", hr));
  }
  log_audio(fmt::format("активация pid={} ({}): GetActivateResult вернул 0x{}, прошло {} мс", pid, mode_name,
                        hex32(as_code(activated)), elapsed_ms(started)));
  if (FAILED(activated)) {
    // This shorter text is for the log; the caller gets activation_refused_error, which adds a
    // hint on what to try.
    const std::string text = audio_error("не удалось начать захват звука выбранного приложения", as_code(activated));
    log_audio(fmt::format(
        "активация pid={} ({}): устройство=«{}», размер параметров={} Б, vt=VT_BLOB, отклонена: {} (прошло {} мс)", pid,
        mode_name, kProcessLoopbackDevice, sizeof(params), text, elapsed_ms(started)));
    return std::unexpected(activation_refused_error(as_code(activated)));
  }
  if (!interface_) {
    log_audio(fmt::format("активация pid={}: пустой интерфейс", pid));
    return std::unexpected(
        std::string("не удалось начать захват звука: Windows вернула пустой указатель на аудиоинтерфейс"));
  }
  ComPtr<IAudioClient> client;
  hr = interface_.query(client);
  if (FAILED(hr) || !client) {
    // A query that succeeds without a pointer is given E_POINTER, so the error never carries a
    // success code.
    const HRESULT code = FAILED(hr) ? hr : E_POINTER;
    log_audio(fmt::format("IAudioClient cast pid={}: код 0x{}", pid, hex32(as_code(code))));
    return std::unexpected(hresult_audio_text("не удалось получить IAudioClient", code));
  }
  return client;
}

// Makes one attempt in shared mode. The period argument is 0, as shared mode requires. A refusal
// comes back as text, and run_loopback_capture then goes on to the next attempt.
Status initialize_loopback_client(IAudioClient& client, std::string_view name, std::uint32_t flags,
                                  const AudioFormat& format) {
  log_audio(initialize_attempt_message(name, format, flags));
  const WAVEFORMATEX wave = wave_format_of(format);
  const HRESULT hr =
      client.Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kLoopbackBufferDuration, 0, &wave, nullptr);
  if (FAILED(hr)) {
    log_audio(initialize_refused_message(name, as_code(hr), flags));
    return std::unexpected(initialize_error(name, as_code(hr)));
  }
  return {};
}

// Runs the whole capture on the calling thread: finds an accepted format, announces it to the
// sink, then forwards packets until a stop, a failed call or a refusal by the sink. `stop_event`
// must be a real handle, because the loop waits on both handles each time.
Status run_loopback_capture(std::uint32_t pid, ComPtr<IAudioClient> client, AudioSink& sink, HANDLE stop_event,
                            const AudioCaptureControl& control) {
  // Released in reverse order of declaration: the capture client, the
  // audio event, then the client.
  UniqueHandle audio_event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!audio_event) return std::unexpected(last_error_audio_text("CreateEventW (audio)"));
  ComPtr<IAudioCaptureClient> capture;

  std::optional<AudioFormat> used;
  std::string refused;
  // The first accepted attempt ends the search. If all are refused, `refused` holds the error of
  // the last one, and the earlier ones are found only in the log.
  for (const InitializeAttempt& attempt : initialize_attempts()) {
    AudioFormat format = kCaptureFormat;
    if (attempt.mix_format) {
      auto mix = sanitized_mix_format(*client.get());
      // Without a mix format there is nothing left to try, so its error is returned in place of
      // the earlier refusals.
      if (!mix) return std::unexpected(mix.error());
      format = *mix;
    }
    auto initialized = initialize_loopback_client(*client.get(), attempt.name, attempt.flags, format);
    if (initialized) {
      used = format;
      break;
    }
    refused = initialized.error();
  }
  if (!used) return std::unexpected(refused);

  // An event-driven client needs its event set after Initialize and before Start, or Start fails.
  HRESULT hr = client->SetEventHandle(audio_event.get());
  if (FAILED(hr)) return std::unexpected(hresult_audio_text("SetEventHandle", hr));
  hr = client->GetService(__uuidof(IAudioCaptureClient), capture.out_void());
  if (FAILED(hr) || !capture) return std::unexpected(hresult_audio_text("IAudioCaptureClient", hr));
  // Sent before Start, so the sink knows the format ahead of the first audio, and a sink that
  // refuses it ends the capture before the stream runs.
  if (auto sent = sink.send_format(*used); !sent) return sent;
  log_audio(fmt::format("старт захвата звука (целевой pid={}): {}", pid, audio_format_description(*used)));
  hr = client->Start();
  if (FAILED(hr)) return std::unexpected(audio_error("не удалось запустить поток захвата звука", as_code(hr)));

  std::vector<std::uint8_t> pending;
  pending.reserve(65536);
  const std::size_t frame_bytes = std::max<std::size_t>(1, used->block_align());
  std::uint64_t messages = 0;
  std::uint64_t bytes_sent = 0;
  const auto started = Clock::now();
  HANDLE handles[2] = {audio_event.get(), stop_event};
  while (control.running()) {
    const DWORD wait = WaitForMultipleObjects(2, handles, FALSE, 200);
    // The timeout only brings the loop back to running(), so a cleared flag is noticed within
    // about 200 ms even when neither event fires.
    if (wait == WAIT_TIMEOUT) continue;
    if (wait == WAIT_OBJECT_0 + 1) break;
    // A failed wait takes the normal way out: Stop, the totals in the log and a successful return.
    if (wait != WAIT_OBJECT_0) {
      log_audio(fmt::format("ожидание аудиособытия прервано: wait={}", wait));
      break;
    }
    bool flag_cleared = false;
    // Reads until no packet is left. One signal can stand for several packets and the event resets
    // itself, so a packet left behind would have to wait for the next signal.
    for (;;) {
      if (!control.running()) {
        // Leaves only the packet loop; what was gathered so far is still sent below before the
        // outer loop ends.
        flag_cleared = true;
        break;
      }
      UINT32 packet = 0;
      hr = capture->GetNextPacketSize(&packet);
      if (FAILED(hr)) return std::unexpected(hresult_audio_text("GetNextPacketSize", hr));
      if (packet == 0) break;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return std::unexpected(hresult_audio_text("GetBuffer", hr));
      if (frames > 0) {
        // Widened before multiplying, so the product is not computed in 32 bits. 480 frames of 8
        // bytes make 3840 bytes.
        const std::size_t length = static_cast<std::size_t>(frames) * frame_bytes;
        // Silence keeps its length, so the stream's timeline stays whole.
        if (data == nullptr || (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
          pending.insert(pending.end(), length, std::uint8_t{0});
        } else {
          pending.insert(pending.end(), data, data + length);
        }
      }
      // Comes after the copy, because `data` is valid only until the release. The count must be
      // the one GetBuffer gave, and the next GetBuffer needs this one released.
      hr = capture->ReleaseBuffer(frames);
      if (FAILED(hr)) return std::unexpected(hresult_audio_text("ReleaseBuffer", hr));
    }
    // Packets come in whole frames, so everything gathered goes out as is.
    if (!pending.empty()) {
      // All packets of one wake-up go out as a single message, so `messages` counts sends and not
      // packets. An error from the sink ends the capture and is passed on.
      if (auto sent = sink.send_audio(pending); !sent) return sent;
      ++messages;
      bytes_sent += pending.size();
      // Keeps the capacity, so later rounds seldom allocate.
      pending.clear();
    }
    if (flag_cleared) break;
  }
  (void)client->Stop();
  // The lower limit of 1 ms keeps the rate below from dividing by zero when the capture stops at
  // once.
  const double seconds = std::max(0.001, std::chrono::duration<double>(Clock::now() - started).count());
  log_audio(fmt::format("захват pid={} остановлен: отправлено {} чанков, {} КБ за {:.1f} с (≈{:.1f} чанков/с)", pid,
                        messages, bytes_sent / 1024, seconds, static_cast<double>(messages) / seconds));
  return {};
}

}  // namespace hx
