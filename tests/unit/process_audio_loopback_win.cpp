// The process-loopback client in-process under Wine, against a stand-in of
// the audio service placed at the activation seam: what the activation asks
// for, how each way of failing reads, the capture's messages and its stop,
// and the session mix built from such clients.

#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/win_text.h"
#include "logs_test_support.h"
#include "process_audio/audio_error.h"
#include "process_audio/audio_capture.h"
#include "process_audio/com_apartment_win.h"
#include "process_audio/diagnose_capture_platform.h"
#include "process_audio/loopback_params.h"
#include "process_audio/process_loopback_win.h"
#include "process_audio_fake.h"
#include "test_host.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace hx {
namespace {

using namespace std::chrono_literals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Counts the COM fakes alive. It is atomic because they are also released on completion and
// capture threads, and the fixture requires zero at the end of each test, which turns a missed
// Release into a failure.
std::atomic<int> live_objects{0};

// Reference counting shared by the COM fakes. An object starts with one reference owned by whoever
// created it, and deletes itself when the last one is released, so it must live on the heap.
template <typename... Interfaces>
class Fake : public Interfaces... {
 public:
  Fake() { ++live_objects; }
  virtual ~Fake() { --live_objects; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  std::atomic<ULONG> refs_{1};
};

// One buffer as GetBuffer hands it out. Two samples make a frame, so six samples are three frames.
// The two flags set up silence in its two forms: marked by a flag, or with no data pointer at all.
struct Packet {
  std::vector<float> samples;  // interleaved stereo
  bool silent = false;
  bool null_data = false;
};

// What one process's capture client delivers and is asked.
struct ClientPlan {
  std::vector<HRESULT> initialize_results;  // per call; S_OK beyond
  HRESULT mix_format_result = E_NOTIMPL;
  WAVEFORMATEX mix_format{};
  std::deque<Packet> packets;  // one per wake, 2 ms apart, after Start
  float level = 0.0F;          // when no packets are planned: endless packets of this value
  HRESULT get_buffer_result = S_OK;
};

// What the code under test did to one client. It lives in the service and not in the client, so it
// can still be read after the client has been released.
struct ClientRecord {
  std::vector<std::pair<DWORD, WAVEFORMATEX>> initialize_calls;
  int mix_format_calls = 0;
  int starts = 0;
  int stops = 0;
  bool event_set = false;
};

class FakeCaptureClient;

// An audio client whose feeder thread plays the part of the device. Start launches the feeder,
// which moves planned packets into ready_ and signals the event; FakeCaptureClient then takes them
// from ready_. The mutex guards the plan and the queue between the feeder and the capture thread.
class FakeAudioClient final : public Fake<IAudioClient> {
 public:
  // The plan is this client's own copy, so packets must be planned before the activation. The
  // record is a reference into a map, whose entries stay in place when other pids are added.
  FakeAudioClient(ClientPlan plan, ClientRecord& record) : plan_(std::move(plan)), record_(record) {}
  // A client released without Stop still has to end its feeder, which uses these members and would
  // terminate the process if destroyed while joinable.
  ~FakeAudioClient() override { stop_feeder(); }

  // Follows the COM contract: the out pointer is cleared first and a successful answer carries a
  // reference for the caller.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioClient))) {
      *out = static_cast<IAudioClient*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME, REFERENCE_TIME,
                                       const WAVEFORMATEX* format, LPCGUID) override {
    std::lock_guard lock(mutex_);
    // The number of earlier calls selects the planned result. With three refusals planned, calls 0
    // to 2 fail and call 3 finds no entry and succeeds. The call is recorded before the answer, so
    // refused attempts can be checked too.
    const std::size_t call = record_.initialize_calls.size();
    record_.initialize_calls.emplace_back(flags, *format);
    const HRESULT hr = call < plan_.initialize_results.size() ? plan_.initialize_results[call] : S_OK;
    if (SUCCEEDED(hr)) frame_bytes_ = format->nBlockAlign;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  // The structure comes from CoTaskMemAlloc because a caller of GetMixFormat frees it with
  // CoTaskMemFree. By default the plan refuses, and the call is still counted.
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    ++record_.mix_format_calls;
    if (FAILED(plan_.mix_format_result)) return plan_.mix_format_result;
    *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    **format = plan_.mix_format;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Start() override;
  // Joins the feeder before returning, so no packet is queued and no event is signalled after
  // Stop.
  HRESULT STDMETHODCALLTYPE Stop() override {
    ++record_.stops;
    stop_feeder();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  // Has to come before Start, because the feeder reads event_ without the lock.
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
    event_ = event;
    record_.event_set = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override;

  // The capture client's view.
  std::mutex mutex_;
  std::deque<Packet> ready_;
  std::vector<float> current_;
  UINT32 frame_bytes_ = 8;
  ClientPlan plan_;

 private:
  // Clears the flag first so that the loop ends, then joins. A second call finds nothing joinable
  // and does nothing, which lets both Stop and the destructor use it. It must not be called with
  // mutex_ held, since the feeder may be waiting for it.
  void stop_feeder() {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
  }

  ClientRecord& record_;
  HANDLE event_ = nullptr;
  std::atomic<bool> feeding_{false};
  std::thread feeder_;
};

// The reading side of FakeAudioClient. It has no queue of its own and works on the owner's under
// the owner's lock, so it keeps a reference to the owner for as long as it lives.
class FakeCaptureClient final : public Fake<IAudioCaptureClient> {
 public:
  explicit FakeCaptureClient(FakeAudioClient* owner) : owner_(owner) { owner_->AddRef(); }
  ~FakeCaptureClient() override { owner_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A planned failure is returned before the queue is looked at. Otherwise the front packet is
  // shown but not removed; ReleaseBuffer does that, so a second GetBuffer without a release would
  // see the same packet.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
    std::lock_guard lock(owner_->mutex_);
    if (FAILED(owner_->plan_.get_buffer_result)) return owner_->plan_.get_buffer_result;
    if (owner_->ready_.empty()) {
      *frames = 0;
      *data = nullptr;
      *flags = 0;
      // This is a success code, so a FAILED check does not catch it; the caller sees the empty
      // buffer from the zero frame count.
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    const Packet& packet = owner_->ready_.front();
    // The samples are copied into the owner so that the pointer given out stays valid after the
    // lock is dropped, until the next GetBuffer.
    owner_->current_ = packet.samples;
    *frames = static_cast<UINT32>(packet.samples.size() / 2);
    *data = packet.null_data ? nullptr : reinterpret_cast<BYTE*>(owner_->current_.data());
    *flags = packet.silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0;
    return S_OK;
  }
  // Ignores the frame count and removes the whole front packet, so a packet cannot be consumed in
  // part.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override {
    std::lock_guard lock(owner_->mutex_);
    if (!owner_->ready_.empty()) owner_->ready_.pop_front();
    return S_OK;
  }
  // Zero means the queue is drained, and the next packets come with a later wake.
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    std::lock_guard lock(owner_->mutex_);
    *frames = owner_->ready_.empty() ? 0 : static_cast<UINT32>(owner_->ready_.front().samples.size() / 2);
    return S_OK;
  }

 private:
  FakeAudioClient* owner_;
};

// Defined after FakeCaptureClient together with GetService, which needs that type complete.
// Planned packets go first, one per round; once they are used up, a level other than zero supplies
// endless ones.
HRESULT FakeAudioClient::Start() {
  ++record_.starts;
  feeding_ = true;
  feeder_ = std::thread([this] {
    while (feeding_) {
      {
        // The lock covers just the queue work. Signalling and sleeping happen outside it, so the
        // capture thread can read at once when it wakes.
        std::lock_guard lock(mutex_);
        if (!plan_.packets.empty()) {
          ready_.push_back(std::move(plan_.packets.front()));
          plan_.packets.pop_front();
        } else if (plan_.level != 0.0F && ready_.size() < 8) {
          // 480 stereo frames are 10 ms of sound at 48 kHz, made every 2 ms, so tests run faster
          // than real time. The limit of 8 waiting packets, 80 ms, keeps the queue from growing
          // when the reader is slow.
          ready_.push_back(Packet{std::vector<float>(480 * 2, plan_.level)});
        }
      }
      // Signalled on every round, even with no packet queued, so the capture must cope with a wake
      // that brings nothing.
      if (event_ != nullptr) SetEvent(event_);
      std::this_thread::sleep_for(2ms);
    }
  });
  return S_OK;
}

// The new object's first reference passes to the caller. Anything but the capture client interface
// is refused.
HRESULT FakeAudioClient::GetService(REFIID iid, void** out) {
  *out = nullptr;
  if (!IsEqualIID(iid, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
  *out = static_cast<IAudioCaptureClient*>(new FakeCaptureClient(this));
  return S_OK;
}

// A thing the activation hands back that is not an audio client.
class NotAClient final : public Fake<IUnknown> {
 public:
  // Answers to IUnknown alone, so the activation succeeds and it is the later query for
  // IAudioClient that fails with E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, __uuidof(IUnknown))) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
};

enum class Handed { kClient, kNothing, kNotAClient };

// Where an activation goes wrong, in the order the steps are reached: the call itself, the
// operation pointer, the callback, reading the result, the result code, and the object handed
// over. The defaults describe full success, so a test changes just the step it is about.
struct ActivationPlan {
  HRESULT call_result = S_OK;
  bool hand_operation = true;
  bool complete = true;
  bool complete_with_null = false;
  HRESULT get_result = S_OK;
  HRESULT activate_result = S_OK;
  Handed handed = Handed::kClient;
};

// The operation given to the completion handler. It takes over the creator's reference to the
// handed object, adds its own to the handler, and drops both when it is destroyed.
class FakeOperation final : public Fake<IActivateAudioInterfaceAsyncOperation> {
 public:
  FakeOperation(IActivateAudioInterfaceCompletionHandler* handler, ActivationPlan plan, IUnknown* handed)
      : handler_(handler), plan_(plan), handed_(handed) {
    handler_->AddRef();
  }
  ~FakeOperation() override {
    handler_->Release();
    if (handed_ != nullptr) handed_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // get_result is the failure of reading the result, while activate_result is the outcome that was
  // read; the code under test reports the two differently. The object gets another reference for
  // the caller because the destructor releases the operation's own.
  HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* result, IUnknown** iface) override {
    if (FAILED(plan_.get_result)) return plan_.get_result;
    *result = plan_.activate_result;
    *iface = handed_;
    if (handed_ != nullptr) handed_->AddRef();
    return S_OK;
  }

 private:
  IActivateAudioInterfaceCompletionHandler* handler_;
  ActivationPlan plan_;
  IUnknown* handed_;
};

// The audio service as the activation seam sees it.
struct FakeService {
  std::mutex mutex;
  ActivationPlan plan;
  std::map<std::uint32_t, ClientPlan> clients;  // by target pid; a default one otherwise
  // What was asked.
  struct Asked {
    // Copies of the arguments, since the parameter block and its blob belong to the caller and
    // need not outlive the call.
    std::wstring device;
    IID riid{};
    VARTYPE vt = 0;
    ULONG size = 0;
    std::vector<std::uint8_t> blob;
    bool agile = false, marshal = false, same_identity = false, unknown_iid_refused = false;
  };
  std::vector<Asked> asked;
  // An entry appears when a client is made for that pid, so a missing entry proves that the pid
  // was never opened.
  std::map<std::uint32_t, ClientRecord> records;
  std::vector<DWORD> completion_threads;
  std::vector<std::thread> completions;

  // A thread still joinable at destruction would terminate the process. After the fixture's
  // TearDown the list is already empty.
  ~FakeService() {
    for (std::thread& t : completions) t.join();
  }
};

// The replaced function has a fixed signature without a context argument, so the current test's
// service is reached through this pointer. The fixture sets and clears it.
FakeService* service = nullptr;

// Stands in for ActivateAudioInterfaceAsync. It records the request and questions the handler,
// then follows the plan: fail at once, never complete, or complete on another thread as the real
// call does.
HRESULT WINAPI fake_activate(LPCWSTR device, REFIID riid, PROPVARIANT* params,
                             IActivateAudioInterfaceCompletionHandler* handler,
                             IActivateAudioInterfaceAsyncOperation** operation) {
  std::lock_guard lock(service->mutex);
  FakeService::Asked asked;
  asked.device = device;
  asked.riid = riid;
  asked.vt = params->vt;
  asked.size = params->blob.cbSize;
  asked.blob.assign(params->blob.pBlobData, params->blob.pBlobData + params->blob.cbSize);
  // Each successful QueryInterface adds a reference, so each answer is released here. One left
  // over would keep the handler alive.
  IUnknown* agile = nullptr;
  asked.agile = SUCCEEDED(handler->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(&agile)));
  if (agile) agile->Release();
  IUnknown* marshal = nullptr;
  asked.marshal = SUCCEEDED(handler->QueryInterface(__uuidof(IMarshal), reinterpret_cast<void**>(&marshal)));
  if (marshal) marshal->Release();
  IUnknown* identity = nullptr;
  if (SUCCEEDED(handler->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)))) {
    asked.same_identity = identity == static_cast<IUnknown*>(handler);
    identity->Release();
  }
  void* other = nullptr;
  // Both halves of a refusal are checked: the error code and the out pointer set to null.
  asked.unknown_iid_refused = handler->QueryInterface(__uuidof(IAudioClient), &other) == E_NOINTERFACE && !other;
  // Recorded before the plan can fail the call, so asked counts refused activations as well.
  service->asked.push_back(asked);

  // Copied because the completion thread uses it after this lock is released, when the test may
  // already have planned the next case.
  const ActivationPlan plan = service->plan;
  if (FAILED(plan.call_result)) return plan.call_result;
  std::uint32_t pid = 0;
  // The target pid sits at offset 4 of the blob, behind the type; it selects the plan and the
  // record. The indexing creates default entries, so an unplanned pid gets a client that accepts
  // everything and delivers no packets.
  std::memcpy(&pid, asked.blob.data() + 4, 4);
  IUnknown* handed = nullptr;
  if (plan.handed == Handed::kClient) {
    handed = new FakeAudioClient(service->clients[pid], service->records[pid]);
  } else if (plan.handed == Handed::kNotAClient) {
    handed = new NotAClient;
  }
  auto* op = new FakeOperation(handler, plan, handed);
  if (plan.hand_operation) {
    // The caller gets a reference of its own; the first one stays with this function and ends on
    // whichever path is taken below.
    op->AddRef();
    *operation = op;
  } else {
    *operation = nullptr;
  }
  if (!plan.complete) {
    op->Release();
    return S_OK;
  }
  // The lambda holds the handler as a bare pointer. That works because the operation has a
  // reference to it and is released after ActivateCompleted returns, even if the waiting side gave
  // up long before.
  service->completions.emplace_back([op, handler, plan] {
    service->completion_threads.push_back(GetCurrentThreadId());
    handler->ActivateCompleted(plan.complete_with_null ? nullptr : op);
    op->Release();
  });
  return S_OK;
}

#pragma GCC diagnostic pop

// The messages a capture delivered.
class RecordingSink final : public AudioSink {
 public:
  Status send_format(const AudioFormat& format) override {
    std::lock_guard lock(mutex_);
    formats_.push_back(format);
    return {};
  }
  Status send_audio(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(bytes.begin(), bytes.end());
    changed_.notify_all();
    return {};
  }
  void send_error(std::string_view) override {}

  // Returns false when 20 seconds pass without enough sound. Waiting for bytes and not for time
  // makes the tests independent of how fast the machine is.
  bool wait_for_bytes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return total() >= count; });
  }
  std::vector<std::uint8_t> all() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> bytes;
    for (const auto& m : messages_) bytes.insert(bytes.end(), m.begin(), m.end());
    return bytes;
  }
  // Takes its bytes through all(), which locks; holding the lock here as well would deadlock,
  // since the mutex is not recursive.
  std::vector<float> floats() {
    const std::vector<std::uint8_t> bytes = all();
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
  }
  std::vector<AudioFormat> formats() {
    std::lock_guard lock(mutex_);
    return formats_;
  }
  std::vector<std::vector<std::uint8_t>> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  // Expects the caller to hold the lock, as the predicate in wait_for_bytes does.
  std::size_t total() const {
    std::size_t n = 0;
    for (const auto& m : messages_) n += m.size();
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AudioFormat> formats_;
  std::vector<std::vector<std::uint8_t>> messages_;
};

// Puts the fake service in place of the activation function for one test and checks afterwards
// that nothing still refers to its objects.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_objects = 0;
    // The pointer is set before the function is replaced, since fake_activate uses it without a
    // null check.
    service = &fake_;
    previous_ = replace_activate_function(fake_activate);
  }
  void TearDown() override {
    // The order matters. The seam is restored first so that no new activation arrives, then late
    // completions are joined because they still release objects, and only then is the count of
    // live objects final.
    replace_activate_function(previous_);
    (void)replace_activation_bound(std::chrono::milliseconds(kActivationBoundMs));
    for (std::thread& t : fake_.completions) t.join();
    // Cleared because the destructor of FakeService joins whatever is left in the list, and
    // joining a thread twice throws.
    fake_.completions.clear();
    service = nullptr;
    EXPECT_EQ(live_objects.load(), 0) << "fake objects still referenced";
  }

  // Looks for the text anywhere in a line of the whole log so far. Lines from earlier steps of the
  // same test also match, so a text has to be specific to the step it proves.
  bool logged(const std::string& text) {
    for (const std::string& line : logs_.messages("screen-capture.log")) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  test::LogFolder logs_;
  // Declared before the service and therefore destroyed after it, so the test thread stays in its
  // apartment while the fakes go.
  std::expected<ComApartment, std::string> apartment_ = ComApartment::enter();
  FakeService fake_;
  wasapi::ActivateAudioInterfaceAsyncFn previous_ = nullptr;
};

// Activates once per mode and compares what the service was asked. The handler must also answer
// for the agile and marshalling interfaces, because its callback arrives on a thread outside the
// test's apartment.
TEST_F(LoopbackTest, ActivationAsksForTheTreeOnTheLoopbackDeviceWithAnAgileHandler) {
  for (LoopbackMode mode : {LoopbackMode::kIncludeTree, LoopbackMode::kExcludeTree}) {
    auto client = activate_process_loopback(4242, mode);
    ASSERT_TRUE(client.has_value()) << client.error();
  }
  ASSERT_EQ(fake_.asked.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& asked = fake_.asked[i];
    // The requests stand in the order of the loop above: include first, then exclude.
    const auto mode = i == 0 ? LoopbackMode::kIncludeTree : LoopbackMode::kExcludeTree;
    const auto expected = activation_param_bytes(4242, mode);
    EXPECT_EQ(asked.device, L"VAD\\Process_Loopback");
    EXPECT_TRUE(IsEqualIID(asked.riid, __uuidof(IAudioClient)));
    EXPECT_EQ(asked.vt, VT_BLOB);
    EXPECT_EQ(asked.size, 12U);
    EXPECT_EQ(asked.blob, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(asked.agile);
    EXPECT_TRUE(asked.marshal);
    EXPECT_TRUE(asked.same_identity);
    EXPECT_TRUE(asked.unknown_iid_refused);
  }
  for (DWORD thread : fake_.completion_threads) EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_TRUE(logged("активация pid=4242: устройство=«VAD\\Process_Loopback», режим=EXCLUDE_TARGET_PROCESS_TREE (1), "
                     "TargetProcessId=4242, размер AUDIOCLIENT_ACTIVATION_PARAMS=12 Б, PROPVARIANT: "
                     "vt=VT_BLOB(65), cbSize=12, pBlobData="));
  EXPECT_TRUE(logged(", blob=[01 00 00 00 92 10 00 00 01 00 00 00]"));
  EXPECT_TRUE(logged("ActivateCompleted: колбэк активации получен"));
  EXPECT_TRUE(logged("активация pid=4242 (INCLUDE_TARGET_PROCESS_TREE): GetActivateResult вернул 0x00000000, прошло"));
}

// The structure is copied to the service as raw memory, so its fields must sit at the same offsets
// as in the byte table, without padding. The pid with four different bytes makes a shifted or
// reversed field visible.
TEST_F(LoopbackTest, OurDeclarationLaysTheParametersOutAsTheTable) {
  wasapi::AudioClientActivationParams params{};
  params.ActivationType = wasapi::kActivationTypeProcessLoopback;
  params.ProcessLoopbackParams.TargetProcessId = 0xA1B2C3D4;
  params.ProcessLoopbackParams.ProcessLoopbackMode = wasapi::kExcludeTargetProcessTree;
  std::array<std::uint8_t, 12> bytes{};
  std::memcpy(bytes.data(), &params, 12);
  EXPECT_EQ(bytes, activation_param_bytes(0xA1B2C3D4, LoopbackMode::kExcludeTree));
}

// One way for the activation to fail, with the whole error text it must give. A null log means
// that no log line is checked for that case.
struct FailureCase {
  const char* name;
  ActivationPlan plan;
  std::string expected;
  const char* log = nullptr;
};

std::vector<FailureCase> failure_cases() {
  // Starts from the successful plan and applies one change, so each case fails for exactly the
  // reason it names.
  auto plan = [](auto change) {
    ActivationPlan p;
    change(p);
    return p;
  };
  return {
      {"CallRefused", plan([](auto& p) { p.call_result = E_ACCESSDENIED; }),
       hresult_audio_text("ActivateAudioInterfaceAsync", E_ACCESSDENIED)},
      {"NoOperation", plan([](auto& p) { p.hand_operation = false; }),
       hresult_audio_text("ActivateAudioInterfaceAsync", S_OK)},
      {"NeverCompletes", plan([](auto& p) { p.complete = false; }), activation_timeout_error(),
       "таймаут ожидания колбэка ("},
      {"CompletesWithoutOperation", plan([](auto& p) { p.complete_with_null = true; }),
       "не удалось начать захват звука: Windows не вернула результат активации. Попробуйте выбрать приложение ещё "
       "раз",
       "активация pid=77: обработчик не вернул операцию"},
      {"ResultUnreadable", plan([](auto& p) { p.get_result = E_UNEXPECTED; }),
       hresult_audio_text("GetActivateResult", E_UNEXPECTED), "GetActivateResult pid=77: код 0x8000FFFF"},
      {"ParametersRefused", plan([](auto& p) { p.activate_result = E_INVALIDARG; }),
       activation_refused_error(0x80070057),
       "активация pid=77 (INCLUDE_TARGET_PROCESS_TREE): устройство=«VAD\\Process_Loopback», размер параметров=12 Б, "
       "vt=VT_BLOB, отклонена: не удалось начать захват звука выбранного приложения: Windows отклонила параметры"},
      {"OlderWindows", plan([](auto& p) { p.activate_result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }),
       activation_refused_error(0x80070002)},
      {"NothingHanded", plan([](auto& p) { p.handed = Handed::kNothing; }),
       "не удалось начать захват звука: Windows вернула пустой указатель на аудиоинтерфейс",
       "активация pid=77: пустой интерфейс"},
      {"NotAClient", plan([](auto& p) { p.handed = Handed::kNotAClient; }),
       hresult_audio_text("не удалось получить IAudioClient", E_NOINTERFACE), "IAudioClient cast pid=77: код 0x80004002"},
  };
}

// The shorter bound keeps the case that never completes from waiting the full 10 seconds; TearDown
// puts the normal bound back.
TEST_F(LoopbackTest, EveryWayOfFailingHasItsText) {
  (void)replace_activation_bound(300ms);
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    fake_.plan = c.plan;
    auto client = activate_process_loopback(77, LoopbackMode::kIncludeTree);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), c.expected);
    if (c.log != nullptr) {
      EXPECT_TRUE(logged(c.log)) << c.log;
    }
  }
  auto none = activate_process_loopback(0, LoopbackMode::kIncludeTree);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "не выбран процесс для захвата звука");
  // Each case asked the service exactly once, so none was retried, and the pid 0 call added
  // nothing.
  EXPECT_EQ(fake_.asked.size(), failure_cases().size()) << "pid 0 never reaches the service";
}

TEST_F(LoopbackTest, ACompletionAfterTheWaitGaveUpLeavesNothingBehind) {
  (void)replace_activation_bound(1ms);
  // Completes on its thread, possibly after the wait has given up; the
  // handler then keeps nothing, so every fake is released (checked at the
  // end of the test).
  for (int i = 0; i < 20; ++i) (void)activate_process_loopback(5, LoopbackMode::kIncludeTree);
}

// Runs a capture on a thread of its own until told to stop.
struct CaptureRun {
  AudioCaptureControl control;
  RecordingSink sink;
  std::unique_ptr<CaptureStopEvent> stop;
  Status outcome;
  std::thread thread;

  void start(std::function<Status(AudioSink&, HANDLE, AudioCaptureControl&)> body) {
    // The stop event exists before the thread starts, because the body asks for its handle at
    // once. COM is entered inside the thread, since an apartment belongs to the thread that enters
    // it.
    stop = std::move(*CaptureStopEvent::create(control, "test"));
    thread = std::thread([this, body] {
      auto apartment = ComApartment::enter();
      outcome = body(sink, stop->get(), control);
    });
  }
  void finish() {
    // The stop must come before the join, or a capture without an end of its own would never
    // return.
    control.stop();
    thread.join();
  }
  // An ASSERT that fails leaves the test early with the capture still running. Joining here keeps
  // the thread from using destroyed members.
  ~CaptureRun() {
    if (thread.joinable()) finish();
  }
};

// Sends four packets of 3, 2, 1 and 1 frames. The two in the middle are silent, one by its flag
// and one by a null pointer, and must arrive as zeros of the same length so that the sound keeps
// its timing.
TEST_F(LoopbackTest, CapturesWholeFramesWithSilenceKeptAndStops) {
  ClientPlan& plan = fake_.clients[31];
  plan.packets.push_back(Packet{{0.5F, -0.5F, 0.25F, -0.25F, 0.125F, -0.125F}});
  // The value 9 would be plainly visible in the result if data marked silent were passed on.
  plan.packets.push_back(Packet{{9.0F, 9.0F, 9.0F, 9.0F}, true});
  plan.packets.push_back(Packet{{9.0F, 9.0F}, false, true});
  plan.packets.push_back(Packet{{1.0F, -1.0F}});
  auto client = activate_process_loopback(31, LoopbackMode::kIncludeTree);
  ASSERT_TRUE(client.has_value()) << client.error();
  CaptureRun run;
  run.start([&client](AudioSink& sink, HANDLE stop, AudioCaptureControl& control) {
    return run_loopback_capture(31, std::move(*client), sink, stop, control);
  });
  // Seven frames of two 32-bit samples are 56 bytes, all that was planned.
  ASSERT_TRUE(run.sink.wait_for_bytes(7 * 8));
  const auto began = std::chrono::steady_clock::now();
  run.finish();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error();

  EXPECT_EQ(run.sink.floats(),
            (std::vector<float>{0.5F, -0.5F, 0.25F, -0.25F, 0.125F, -0.125F, 0, 0, 0, 0, 0, 0, 1.0F, -1.0F}));
  for (const auto& message : run.sink.messages()) EXPECT_EQ(message.size() % 8, 0U);
  ASSERT_EQ(run.sink.formats().size(), 1U);
  EXPECT_EQ(audio_format_message(run.sink.formats()[0]), audio_format_message(kCaptureFormat));
  // The first attempt is accepted, so there is one Initialize call and the mix format is never
  // asked for.
  const ClientRecord& record = fake_.records[31];
  ASSERT_EQ(record.initialize_calls.size(), 1U);
  EXPECT_EQ(record.initialize_calls[0].first, 0x80060000U);
  const WAVEFORMATEX& format = record.initialize_calls[0].second;
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 48000U);
  // 48000 frames of 8 bytes each make 384000 bytes per second.
  EXPECT_EQ(format.nAvgBytesPerSec, 384000U);
  EXPECT_EQ(format.nBlockAlign, 8);
  EXPECT_EQ(format.wBitsPerSample, 32);
  EXPECT_EQ(format.cbSize, 0);
  EXPECT_EQ(record.mix_format_calls, 0);
  EXPECT_TRUE(record.event_set);
  EXPECT_EQ(record.starts, 1);
  EXPECT_EQ(record.stops, 1);
  EXPECT_TRUE(logged("Initialize: попытка «48 кГц/f32, как в образце Microsoft (loopback+event+autoconvert)»: "
                     "формат=48000 Гц, 2 кан., 32-бит, float, флаги=0x80060000 [LOOPBACK|EVENTCALLBACK|AUTOCONVERTPCM]"));
  EXPECT_TRUE(logged("старт захвата звука (целевой pid=31): 48000 Гц, 2 кан., 32-бит, float"));
  EXPECT_TRUE(logged("захват pid=31 остановлен: отправлено "));
}

// Both clients refuse the three fixed formats. Pid 8 then has no mix format and the capture fails
// with that error; pid 9 reports 16-bit PCM at 44100 Hz, and its fourth call succeeds with it.
TEST_F(LoopbackTest, RefusedFixedFormatsFallBackToTheDevicesOwn) {
  const HRESULT unsupported = AUDCLNT_E_UNSUPPORTED_FORMAT;
  // The process-loopback client has no mix format of its own.
  fake_.clients[8].initialize_results = {unsupported, unsupported, unsupported};
  fake_.clients[9].initialize_results = {unsupported, unsupported, unsupported};
  fake_.clients[9].mix_format_result = S_OK;
  fake_.clients[9].mix_format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  fake_.clients[9].packets.push_back(Packet{{0.5F, 0.5F}});  // one frame: 4 bytes of 16-bit stereo

  for (std::uint32_t pid : {8U, 9U}) {
    auto client = activate_process_loopback(pid, LoopbackMode::kIncludeTree);
    ASSERT_TRUE(client.has_value());
    CaptureRun run;
    run.start([&](AudioSink& sink, HANDLE stop, AudioCaptureControl& control) {
      return run_loopback_capture(pid, std::move(*client), sink, stop, control);
    });
    // Pid 8 never delivers sound and ends by itself, so waiting for bytes makes sense for pid 9
    // alone.
    if (pid == 9) {
      ASSERT_TRUE(run.sink.wait_for_bytes(4));
    }
    run.finish();
    const ClientRecord& record = fake_.records[pid];
    ASSERT_GE(record.initialize_calls.size(), 3U);
    EXPECT_EQ(record.initialize_calls[0].first, 0x80060000U);
    EXPECT_EQ(record.initialize_calls[1].first, 0x00060000U);
    EXPECT_EQ(record.initialize_calls[2].first, 0x00040000U);
    EXPECT_EQ(record.mix_format_calls, 1);
    if (pid == 8) {
      EXPECT_EQ(record.initialize_calls.size(), 3U);
      ASSERT_FALSE(run.outcome.has_value());
      EXPECT_EQ(run.outcome.error(), hresult_audio_text("GetMixFormat", E_NOTIMPL));
      EXPECT_TRUE(logged("Initialize «48 кГц/f32, только event» отклонён: 0x88890008, флаги=0x00040000 [EVENTCALLBACK]"));
    } else {
      ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error();
      // Three refusals and the accepted mix format. The sink must be told this format and not the
      // fixed one, or the 16-bit data would be read as floats.
      ASSERT_EQ(record.initialize_calls.size(), 4U);
      EXPECT_EQ(record.initialize_calls[3].first, 0x80060000U);
      EXPECT_EQ(record.initialize_calls[3].second.wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(record.initialize_calls[3].second.nAvgBytesPerSec, 176400U);
      ASSERT_EQ(run.sink.formats().size(), 1U);
      EXPECT_EQ(audio_format_message(run.sink.formats()[0]).dump(),
                R"({"bitsPerSample":16,"blockAlign":4,"channels":2,"float":false,"sampleRate":44100,"type":"format"})");
    }
  }
}

// The capture ends by its own error, so it runs on the test's thread and needs no stop. The queued
// packet makes the queue report one frame, and GetBuffer then fails.
TEST_F(LoopbackTest, AFailedPacketEndsTheCaptureWithItsHint) {
  fake_.clients[12].packets.push_back(Packet{{0.1F, 0.1F}});
  fake_.clients[12].get_buffer_result = AUDCLNT_E_RESOURCES_INVALIDATED;
  auto client = activate_process_loopback(12, LoopbackMode::kIncludeTree);
  ASSERT_TRUE(client.has_value());
  RecordingSink sink;
  AudioCaptureControl control;
  auto stop = CaptureStopEvent::create(control, "test");
  ASSERT_TRUE(stop.has_value());
  const Status outcome = run_loopback_capture(12, std::move(*client), sink, (*stop)->get(), control);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), hresult_audio_text("GetBuffer", AUDCLNT_E_RESOURCES_INVALIDATED));
  EXPECT_NE(outcome.error().find("процесс-источник закрылся или перестал отдавать звук"), std::string::npos);
}

// The order is the point here: a stop can arrive before the capture has made its event. A wait of
// 0 ms succeeds just when the event is already signalled, so creation must take over the earlier
// stop.
TEST_F(LoopbackTest, AStopGivenBeforeTheEventExistedStillWakesIt) {
  AudioCaptureControl control;
  control.stop();
  auto stop = CaptureStopEvent::create(control, "test");
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(WaitForSingleObject((*stop)->get(), 0), WAIT_OBJECT_0);
}

// The fake platform behind a lock: the mix's thread reads it while the
// test changes the sessions.
class LockedPlatform final : public AudioPlatform {
 public:
  test::FakeAudioPlatform fake;
  std::mutex mutex;
  std::expected<std::vector<std::uint32_t>, std::string> session_pids() override {
    std::lock_guard lock(mutex);
    return fake.session_pids();
  }
  std::optional<std::string> image_file_name(std::uint32_t pid) override {
    std::lock_guard lock(mutex);
    return fake.image_file_name(pid);
  }
  // Read without the lock: the tests set the own pid before the mix starts and leave it alone
  // while it runs.
  std::uint32_t current_process_id() override { return fake.current_process_id(); }
  ProcessTree own_process_tree() override {
    std::lock_guard lock(mutex);
    return fake.own_process_tree();
  }
  NamedProcesses named_processes() override { return {}; }
};

// The mix: sources are the sessions outside the tree, at most twelve,
// summed and clamped; a session that leaves loses its source.
TEST_F(LoopbackTest, TheMixSumsTheSessionsOutsideTheTree) {
  LockedPlatform platform;
  platform.fake.own_pid = 100;
  platform.fake.tree = ProcessTree{100, {100, 101}};
  platform.fake.pids = std::vector<std::uint32_t>{101, 201, 202};
  platform.fake.image_names = {{101, "msedgewebview2.exe"}, {201, "a.exe"}, {202, "b.exe"}};
  // Any leak from the excluded tree would add 0.5 to the samples and break the comparison with the
  // three allowed values.
  fake_.clients[101].level = 0.5F;  // the voice chat: must never be heard
  fake_.clients[201].level = 0.25F;
  fake_.clients[202].level = 0.125F;
  CaptureRun run;
  run.start([&platform](AudioSink& sink, HANDLE stop, AudioCaptureControl& control) {
    return run_session_mix(sink, stop, control, platform);
  });
  // A tenth of a second: 4800 frames of 8 bytes, 38400 bytes.
  ASSERT_TRUE(run.sink.wait_for_bytes(48000 * 8 / 10));
  run.finish();
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error();
  // Every block once both play is 0.375; the first block may hold one
  // source alone.
  const std::vector<float> samples = run.sink.floats();
  std::size_t both = 0;
  for (float s : samples) {
    // Exact comparison works because 0.25, 0.125 and their sum 0.375 are represented exactly in a
    // float.
    EXPECT_TRUE(s == 0.375F || s == 0.25F || s == 0.125F) << s;
    if (s == 0.375F) ++both;
  }
  EXPECT_GT(both, samples.size() / 2);
  EXPECT_EQ(fake_.records.count(101), 0U) << "the shell's own tree was opened";
  // 3840 bytes are 480 frames, a block of 10 ms.
  for (const auto& m : run.sink.messages()) EXPECT_LE(m.size(), 3840U);
  EXPECT_TRUE(logged("старт захвата звука (режим MIX_SESSIONS): источники — аудиосессии кроме нашего дерева (2 PID)"));
  EXPECT_TRUE(logged("MIX_SESSIONS: источник добавлен a.exe (pid=201), источников всего 1"));
  EXPECT_TRUE(logged("MIX_SESSIONS: источник добавлен b.exe (pid=202), источников всего 2"));
  EXPECT_TRUE(logged("Initialize: попытка «источник a.exe (pid=201)»: формат=48000 Гц, 2 кан., 32-бит, float, "
                     "флаги=0x80060000 [LOOPBACK|EVENTCALLBACK|AUTOCONVERTPCM]"));
  EXPECT_TRUE(logged("MIX_SESSIONS: звук пошёл, играющих источников 2 [201:a.exe, 202:b.exe]"));
  EXPECT_TRUE(logged("MIX_SESSIONS остановлен: отправлено "));
}

// Offers thirteen sessions, 301 to 313, each at 0.2. Twelve of them add up to 2.4, which must come
// out as 1.0, and the thirteenth must not be opened.
TEST_F(LoopbackTest, TheMixTakesTwelveClampsAndFollowsTheSessions) {
  LockedPlatform platform;
  std::vector<std::uint32_t> pids;
  for (std::uint32_t pid = 301; pid <= 313; ++pid) {
    pids.push_back(pid);
    platform.fake.image_names[pid] = fmt::format("p{}.exe", pid);
    fake_.clients[pid].level = 0.2F;
  }
  platform.fake.pids = pids;
  CaptureRun run;
  run.start([&platform](AudioSink& sink, HANDLE stop, AudioCaptureControl& control) {
    return run_session_mix(sink, stop, control, platform);
  });
  ASSERT_TRUE(run.sink.wait_for_bytes(48000 * 8 / 10));
  run.finish();
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error();
  EXPECT_EQ(fake_.records.count(313), 0U) << "a 13th source was opened";
  EXPECT_EQ(fake_.records.size(), 12U);
  // Only some samples need to reach the limit, because the first blocks may be mixed before enough
  // sources play.
  std::size_t clamped = 0;
  for (float s : run.sink.floats()) {
    EXPECT_LE(s, 1.0F);
    if (s == 1.0F) ++clamped;
  }
  EXPECT_GT(clamped, 0U);
  EXPECT_TRUE(logged("MIX_SESSIONS: источник добавлен p312.exe (pid=312), источников всего 12"));
}

// Changes the session list under a running mix. A list that cannot be read counts like an empty
// one: the source is dropped and the reason logged, and the mix goes on until it is stopped.
TEST_F(LoopbackTest, ASessionThatLeavesIsRemovedAtTheNextLook) {
  LockedPlatform platform;
  platform.fake.pids = std::vector<std::uint32_t>{401};
  platform.fake.image_names = {{401, "gone.exe"}};
  fake_.clients[401].level = 0.3F;
  CaptureRun run;
  run.start([&platform](AudioSink& sink, HANDLE stop, AudioCaptureControl& control) {
    return run_session_mix(sink, stop, control, platform);
  });
  ASSERT_TRUE(run.sink.wait_for_bytes(3840));
  // Read by the mix's thread at its next look, 2 s later.
  {
    // The braces release the lock before the polling loop; held any longer, it would keep the
    // mix's thread from reading the new list.
    std::lock_guard lock(platform.mutex);
    platform.fake.pids = std::unexpected(std::string("нет сессий"));
  }
  // The removal shows in the log and not in the sound, so the log is polled up to a deadline.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!logged("MIX_SESSIONS: источник gone.exe (pid=401) убран — сессия исчезла (кадров отдал ") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  run.finish();
  EXPECT_TRUE(logged("MIX_SESSIONS: источник gone.exe (pid=401) убран — сессия исчезла (кадров отдал "));
  EXPECT_TRUE(logged("MIX_SESSIONS: аудиосессии перечислить не удалось (нет сессий) — звук в эту трансляцию не пойдёт"));
}

// The self-test's exclusion: the shell's own tree first, then other trees,
// at most three; the text names the first refusal and every pid tried.
TEST_F(LoopbackTest, TheSelfTestsExclusionTriesThreeTreesThenGivesUp) {
  // Every activation is refused, so the function runs out of candidates and returns by itself on
  // the test's thread.
  fake_.plan.activate_result = E_INVALIDARG;
  const std::uint32_t own = GetCurrentProcessId();
  RecordingSink sink;
  AudioCaptureControl control;
  const Status outcome = diagnose_exclude_capture(own, sink, control);
  ASSERT_FALSE(outcome.has_value());
  // How many trees can be tried depends on the processes running on the machine, so a range is
  // checked. The first pid is certain: it is our own.
  ASSERT_GE(fake_.asked.size(), 1U);
  ASSERT_LE(fake_.asked.size(), 3U);
  std::vector<std::uint32_t> tried;
  for (const auto& asked : fake_.asked) {
    std::uint32_t pid = 0;
    std::memcpy(&pid, asked.blob.data() + 4, 4);
    tried.push_back(pid);
    // Offset 8 holds the low byte of the mode, and 1 stands for exclusion. Including a tree by
    // mistake would record exactly the sound that has to be left out.
    EXPECT_EQ(asked.blob[8], 1) << "not EXCLUDE_TARGET_PROCESS_TREE";
  }
  EXPECT_EQ(tried[0], own);
  EXPECT_EQ(outcome.error(),
            fmt::format("не удалось захватить системный звук с исключением процесса Halvex: режим исключения дерева "
                        "процессов недоступен или отклонён WASAPI ({}). Испробованы PID: [{}]. Системный звук в этой "
                        "трансляции не передаётся, поэтому голосовой чат в неё не попадёт",
                        activation_refused_error(0x80070057), fmt::join(tried, ", ")));
  EXPECT_TRUE(logged(fmt::format("системный захват: EXCLUDE через pid={} не активировался: ", own)));
  // The line about trying another tree exists only if there was a second candidate.
  if (tried.size() > 1) {
    EXPECT_TRUE(logged(fmt::format(
        "EXCLUDE-режим не активировался для предыдущего PID — пробуем исключить дерево pid={} (потомков: ", tried[1])));
  }
}

// The first exclusion is accepted, so exactly one activation is asked for and no other tree is
// tried. The function takes just the control, so the stop handle offered by CaptureRun is not
// used.
TEST_F(LoopbackTest, TheSelfTestRecordsTheFirstAcceptedExclusion) {
  const std::uint32_t own = GetCurrentProcessId();
  fake_.clients[own].level = 0.5F;
  CaptureRun run;
  run.start([own](AudioSink& sink, HANDLE, AudioCaptureControl& control) {
    return diagnose_exclude_capture(own, sink, control);
  });
  ASSERT_TRUE(run.sink.wait_for_bytes(3840));
  run.finish();
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error();
  EXPECT_EQ(fake_.asked.size(), 1U);
  EXPECT_TRUE(logged(fmt::format("системный захват: исключаем дерево pid={} (наш pid={}), попытка 1", own, own)));
}

// The result has two layers. The outer one fails when the activation does, and the inner one holds
// the outcome of a capture that did start, so a later device error leaves the outer one
// successful.
TEST_F(LoopbackTest, TheSelfTestsIncludeFailsTheCommandOnlyWhenTheActivationFails) {
  RecordingSink sink;
  AudioCaptureControl control;
  fake_.plan.activate_result = E_INVALIDARG;
  auto refused = diagnose_include_capture(55, sink, control);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), activation_refused_error(0x80070057));

  fake_.plan.activate_result = S_OK;
  fake_.clients[55].get_buffer_result = AUDCLNT_E_DEVICE_INVALIDATED;
  fake_.clients[55].packets.push_back(Packet{{0.1F, 0.1F}});
  auto failed_later = diagnose_include_capture(55, sink, control);
  ASSERT_TRUE(failed_later.has_value());
  ASSERT_FALSE(failed_later->has_value());
  EXPECT_EQ(failed_later->error(), hresult_audio_text("GetBuffer", AUDCLNT_E_DEVICE_INVALIDATED));
}

// The live capture on its own thread through the process's one slot, as
// the commands (and quitting, closing and updating) drive it.
bool wait_for_messages(const test::RecordingChannel& channel, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (channel.messages().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(LoopbackTest, TheLiveCaptureSendsTheFormatThenSoundAndStopsWithinTheBound) {
  fake_.clients[61].level = 0.5F;
  auto channel = std::make_shared<test::RecordingChannel>(1);
  ASSERT_TRUE(start_process_capture(61, channel).has_value());
  // Three messages are the format and at least two blocks of sound, which proves that the capture
  // is really running before it is stopped.
  ASSERT_TRUE(wait_for_messages(*channel, 3));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_audio_capture());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2000ms);
  // Taken after the stop, so it would also hold an error message sent while the capture was
  // ending.
  const auto messages = channel->messages();
  ASSERT_FALSE(messages[0].binary);
  EXPECT_EQ(messages[0].json, audio_format_message(kCaptureFormat));
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_TRUE(messages[i].binary) << "a stopped capture sends nothing but sound";
    EXPECT_EQ(messages[i].bytes.size() % 8, 0U);
  }
  EXPECT_EQ(fake_.records[61].stops, 1);
  EXPECT_TRUE(logged("start_capture: поток захвата создан для pid=61"));
  EXPECT_TRUE(logged("stop_capture: поток захвата завершён"));
  // The slot is empty now, and a stop with nothing to stop reports false.
  EXPECT_FALSE(stop_audio_capture());
}

// Starting succeeds although the activation is refused, because the activation runs on the capture
// thread. The channel is therefore the way the failure reaches the page.
TEST_F(LoopbackTest, AFailedActivationReachesThePageAsTheLastMessage) {
  fake_.plan.activate_result = E_INVALIDARG;
  auto channel = std::make_shared<test::RecordingChannel>(2);
  ASSERT_TRUE(start_process_capture(62, channel).has_value());
  ASSERT_TRUE(wait_for_messages(*channel, 1));
  // The failed capture still holds the slot, so this stop finds something to clear and returns
  // true.
  EXPECT_TRUE(stop_audio_capture());
  const auto messages = channel->messages();
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].json, audio_error_message(activation_refused_error(0x80070057)));
  EXPECT_TRUE(logged("захват pid=62 остановлен: " + activation_refused_error(0x80070057)));
}

// Wine's session manager cannot list sessions: the system's sound is then
// the format message alone, and a stop still ends it at once.
TEST_F(LoopbackTest, TheSystemCaptureWithoutSessionsSendsOnlyTheFormat) {
  auto channel = std::make_shared<test::RecordingChannel>(3);
  ASSERT_TRUE(start_system_capture(channel).has_value());
  // Waits until the mix has looked for sessions and logged that it failed, so the stop below meets
  // a capture that is idle and not one still starting.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!logged("MIX_SESSIONS: аудиосессии перечислить не удалось (") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(logged("системный захват: режим MIX_SESSIONS (наш голосовой чат исключается выбором источников), наше "
                     "дерево — "));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_audio_capture());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2000ms);
  const auto messages = channel->messages();
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].json, audio_format_message(kCaptureFormat));
  // No session means no source, so the activation function was never called.
  EXPECT_TRUE(fake_.asked.empty());
}

}  // namespace
}  // namespace hx
