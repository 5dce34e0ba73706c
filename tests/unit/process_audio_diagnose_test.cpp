/*
 * Checks the capture diagnosis step by step. A request becomes a plan, captured bytes become float
 * samples, the samples are measured against the plan, and plan and measures together become a log
 * line and a JSON report. Each stage is a plain function or a small collector fed with built
 * values, so no audio device is needed. The plan carries the tone and the window through all
 * stages: the measuring step needs both to decide whether the tone was found. The expected texts
 * are compared whole, so any change of wording, rounding or key order shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "process_audio/diagnose_plan.h"
#include "process_audio/diagnose_report.h"

namespace hx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The path is the same in each request, which lets the loop below check it without a field in the
// case table.
DiagnoseRequest request_of(std::optional<std::uint32_t> pid, std::optional<bool> mix, double seconds,
                           std::optional<double> tone) {
  DiagnoseRequest request;
  request.pid = pid;
  request.mix = mix;
  request.path = "/tmp/x.wav";
  request.seconds = seconds;
  request.tone_hz = tone;
  return request;
}

TEST(DiagnosePlanTest, ModeTargetSecondsAndTone) {
  struct Case {
    DiagnoseRequest request;
    DiagnoseMode mode;
    std::uint32_t target;
    double seconds;
    double tone;
  };
  // A nonzero pid wins over the mix flag, and pid 0 counts as no pid. An unset mix flag acts like
  // false. Seconds are held to 0.5 to 60, so 0.1 and -3 become 0.5, 600 becomes 60 and 59.99
  // stays. A missing tone becomes 1000, but a given 0 or -5 passes through unchanged, which later
  // means that no tone is looked for.
  const std::vector<Case> cases = {
      {request_of(4242, std::nullopt, 2, std::nullopt), DiagnoseMode::kInclude, 4242, 2, 1000},
      {request_of(4242, true, 2, 440), DiagnoseMode::kInclude, 4242, 2, 440},
      {request_of(0, std::nullopt, 2, std::nullopt), DiagnoseMode::kExclude, 100, 2, 1000},
      {request_of(std::nullopt, false, 2, 0), DiagnoseMode::kExclude, 100, 2, 0},
      {request_of(std::nullopt, true, 2, -5), DiagnoseMode::kMixSessions, 100, 2, -5},
      {request_of(0, true, 2, std::nullopt), DiagnoseMode::kMixSessions, 100, 2, 1000},
      {request_of(std::nullopt, std::nullopt, 0.1, std::nullopt), DiagnoseMode::kExclude, 100, 0.5, 1000},
      {request_of(std::nullopt, std::nullopt, -3, std::nullopt), DiagnoseMode::kExclude, 100, 0.5, 1000},
      {request_of(std::nullopt, std::nullopt, 600, std::nullopt), DiagnoseMode::kExclude, 100, 60, 1000},
      {request_of(std::nullopt, std::nullopt, 59.99, std::nullopt), DiagnoseMode::kExclude, 100, 59.99, 1000},
  };
  for (const Case& c : cases) {
    // The second argument becomes the target whenever the request names no nonzero pid, which is
    // why 100 fills the target column for the exclude and mix cases.
    const DiagnosePlan plan = plan_diagnosis(c.request, 100);
    EXPECT_EQ(plan.mode, c.mode);
    EXPECT_EQ(plan.target_pid, c.target);
    EXPECT_EQ(plan.seconds, c.seconds);
    EXPECT_EQ(plan.tone_hz, c.tone);
    EXPECT_EQ(plan.path, "/tmp/x.wav");
  }
}

TEST(DiagnosePlanTest, WindowInWholeMilliseconds) {
  EXPECT_EQ(diagnose_window(0.5).count(), 500);
  EXPECT_EQ(diagnose_window(2.0).count(), 2000);
  // 1.2345 s is 1234.5 ms, and the half millisecond is dropped.
  EXPECT_EQ(diagnose_window(1.2345).count(), 1234);
  EXPECT_EQ(diagnose_window(60).count(), 60000);
}

TEST(DiagnoseTextTest, LogLines) {
  DiagnosePlan plan;
  plan.mode = DiagnoseMode::kMixSessions;
  plan.target_pid = 77;
  // Rounding happens only in the text: 2.26 prints as 2.3 and 999.7 as 1000, while the plan keeps
  // its exact values.
  plan.seconds = 2.26;
  plan.tone_hz = 999.7;
  plan.path = "/tmp/a b.wav";
  EXPECT_EQ(diagnose_start_message(plan),
            "diagnose_capture: режим=MIX_SESSIONS целевой pid=77, 2.3 с, тон 1000 Гц, WAV «/tmp/a b.wav»");
  EXPECT_EQ(diagnose_exclude_attempt_message(77, 77, 1), "системный захват: исключаем дерево pid=77 (наш pid=77), попытка 1");
  EXPECT_EQ(diagnose_interrupted_message("обрыв"), "diagnose_capture: захват прерван: обрыв");
  // Exactly half of the window gives no warning. The next case, 0.96 s of 2.0 s, is under half and
  // does warn, although the rounded text then reads 1.0.
  EXPECT_EQ(diagnose_short_recording_message(1.0, 2.0, "причина"), std::nullopt);
  EXPECT_EQ(diagnose_short_recording_message(0.96, 2.0, "захват пошёл не в 48 кГц/f32 (сработал запасной формат микса)"),
            "diagnose_capture: ВНИМАНИЕ — записано 1.0 с вместо ~2.0 с: захват пошёл не в 48 кГц/f32 (сработал "
            "запасной формат микса), замер тона недостоверен");
  EXPECT_EQ(dbfs_text(-kInf), "-inf");
  EXPECT_EQ(dbfs_text(-6.0206), "-6.0");
  // A small negative level keeps its sign when it rounds to zero.
  EXPECT_EQ(dbfs_text(-0.04), "-0.0");
}

TEST(DiagnoseModeTest, Names) {
  EXPECT_EQ(diagnose_mode_name(DiagnoseMode::kInclude), "INCLUDE");
  EXPECT_EQ(diagnose_mode_name(DiagnoseMode::kExclude), "EXCLUDE");
  EXPECT_EQ(diagnose_mode_name(DiagnoseMode::kMixSessions), "MIX_SESSIONS");
}

// Writes each float as four bytes, lowest first. For example 0.5f has the bits 0x3F000000 and
// becomes 00 00 00 3F.
std::vector<std::uint8_t> bytes_of(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits;
    // Copying the bits with memcpy avoids reading a float through an integer pointer, which the
    // language does not allow.
    std::memcpy(&bits, &samples[i], 4);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

TEST(SampleCollectorTest, KeepsEveryCompleteUnitOfEachMessage) {
  SampleCollector collector;
  ASSERT_TRUE(collector.send_format(AudioFormat{}));
  std::vector<std::uint8_t> first = bytes_of({0.5f, -1.0f});
  first.push_back(0xAB);  // a partial unit is dropped, not carried over
  ASSERT_TRUE(collector.send_audio(first));
  // This message shows that nothing is left over from the one before: with the stray byte put in
  // front, the four bytes of 0.25 would shift and decode to another number.
  ASSERT_TRUE(collector.send_audio(bytes_of({0.25f})));
  ASSERT_TRUE(collector.send_audio({}));
  // Three bytes are less than one float, so the message is accepted but adds no sample, just like
  // the empty one.
  const std::vector<std::uint8_t> short_message = {1, 2, 3};
  ASSERT_TRUE(collector.send_audio(short_message));
  // An error leaves the samples gathered so far untouched.
  collector.send_error("ignored");
  EXPECT_EQ(collector.samples(), (std::vector<float>{0.5f, -1.0f, 0.25f}));
}

// Fills the plan directly instead of going through plan_diagnosis, so the measuring tests do not
// depend on its defaults and limits.
DiagnosePlan plan_of(double seconds, double tone) {
  DiagnosePlan plan;
  plan.mode = DiagnoseMode::kInclude;
  plan.target_pid = 4242;
  plan.seconds = seconds;
  plan.tone_hz = tone;
  plan.path = "/tmp/t.wav";
  return plan;
}

// Takes a length in frames and returns twice as many samples, the same value for left and right.
// At 48000 frames a whole number of hertz gives whole periods, so the measured level has no error
// from a cut-off wave.
std::vector<float> stereo_sine(double hz, double amplitude, std::size_t frames) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000));
    samples.push_back(v);
    samples.push_back(v);
  }
  return samples;
}

TEST(MeasureTest, HalfScaleToneIsFound) {
  // An amplitude of 0.5 is 20*log10(0.5) = -6.02 dBFS. The RMS of a sine is its amplitude divided
  // by the square root of two, about 0.354, which gives -9.03 dBFS.
  const DiagnoseMeasures m = measure_recording(stereo_sine(1000, 0.5, 48000), plan_of(1.0, 1000));
  EXPECT_EQ(m.frames, 48000u);
  EXPECT_EQ(m.recorded_s, 1.0);
  EXPECT_NEAR(m.tone_dbfs, -6.02, 0.05);
  EXPECT_NEAR(m.rms_dbfs, -9.03, 0.05);
  EXPECT_TRUE(m.tone_detected);
}

TEST(MeasureTest, WhenTheToneIsNotDetected) {
  struct Case {
    std::vector<float> samples;
    DiagnosePlan plan;
  };
  // Each case breaks one condition for a found tone. The 2.1 s plan needs at least 1.05 s but gets
  // 1.0 s. An amplitude of 0.0005 is about -66 dBFS, under the -60 dBFS threshold.
  const std::vector<Case> cases = {
      {std::vector<float>(96000, 0.0f), plan_of(1.0, 1000)},      // silence
      {{}, plan_of(1.0, 1000)},                                   // nothing
      {stereo_sine(1000, 0.5, 48000), plan_of(1.0, 0)},           // no tone asked
      {stereo_sine(1000, 0.5, 48000), plan_of(1.0, -1000)},
      {stereo_sine(1000, 0.5, 48000), plan_of(2.1, 1000)},        // under half the window
      {stereo_sine(1300, 0.5, 48000), plan_of(1.0, 1000)},        // another frequency
      {stereo_sine(1000, 0.0005, 48000), plan_of(1.0, 1000)},     // below -60 dBFS
  };
  for (const Case& c : cases) EXPECT_FALSE(measure_recording(c.samples, c.plan).tone_detected);
}

TEST(MeasureTest, FramesTruncateALoneSample) {
  // Nine samples are four stereo frames and one sample without a partner, which counts neither as
  // a frame nor towards the recorded time.
  const DiagnoseMeasures m = measure_recording(std::vector<float>(9, 0.1f), plan_of(0.5, 1000));
  EXPECT_EQ(m.frames, 4u);
  EXPECT_EQ(m.recorded_s, 4.0 / 48000);
}

TEST(DiagnoseTextTest, SummaryPrintsMinusInfinity) {
  DiagnosePlan plan = plan_of(0.5, 1000);
  plan.mode = DiagnoseMode::kExclude;
  // 48000 samples are 24000 frames, or 0.5 s. Silence has no finite level, so both levels must
  // print as -inf.
  const DiagnoseMeasures silent = measure_recording(std::vector<float>(48000, 0.0f), plan);
  EXPECT_EQ(diagnose_summary_message(plan, silent),
            "diagnose_capture ИТОГ: режим=EXCLUDE pid=4242 кадров=24000 (0.5 с), RMS=-inf dBFS, тон 1000 Гц = -inf "
            "dBFS, тон найден=НЕТ (порог -60 dBFS), WAV «/tmp/t.wav»");
  const DiagnoseMeasures tone = measure_recording(stereo_sine(1000, 0.5, 48000), plan_of(1.0, 1000));
  EXPECT_EQ(diagnose_summary_message(plan_of(1.0, 1000), tone),
            "diagnose_capture ИТОГ: режим=INCLUDE pid=4242 кадров=48000 (1.0 с), RMS=-9.0 dBFS, тон 1000 Гц = -6.0 "
            "dBFS, тон найден=ДА (порог -60 dBFS), WAV «/tmp/t.wav»");
}

TEST(DiagnoseReportTest, KeysInOrderAndNonFiniteAsNull) {
  DiagnosePlan plan = plan_of(0.5, 1000);
  plan.mode = DiagnoseMode::kMixSessions;
  plan.target_pid = 100;
  DiagnoseMeasures measures;
  measures.frames = 24000;
  measures.recorded_s = 0.5;
  // JSON has no infinity or NaN, so both this level and the NaN below must come out as null.
  measures.rms_dbfs = -kInf;
  measures.tone_dbfs = std::numeric_limits<double>::quiet_NaN();
  DiagnoseSurroundings around;
  around.excluded_pids = {100, 120};
  // The sessions keep this order in the report, but each object puts the pid before the name.
  around.sessions = {{"pacat", 300, false}, {"WebKitWebProcess", 120, true}};
  around.leaked_pids = {};
  // Comparing the dumped text rather than parsed values also fixes the order of the keys.
  EXPECT_EQ(diagnose_report_json(plan, measures, around).dump(),
            R"({"mode":"MIX_SESSIONS","target_pid":100,"wav_path":"/tmp/t.wav","seconds":0.5,"sample_rate":48000,)"
            R"("channels":2,"frames":24000,"rms_dbfs":null,"tone_hz":1000.0,"tone_dbfs":null,"tone_detected":false,)"
            R"("excluded_pids":[100,120],"sessions":[{"pid":300,"name":"pacat","excluded":false},)"
            R"({"pid":120,"name":"WebKitWebProcess","excluded":true}],"leaked_webview2_pids":[]})");
}

TEST(DiagnoseReportTest, FractionalNumbersReadBackExactly) {
  DiagnosePlan plan = plan_of(1.0, 997.5);
  DiagnoseMeasures measures;
  measures.frames = 47999;
  // One frame short of the planned second, so the report's seconds can be told apart from the
  // plan's: it must carry the recorded time.
  measures.recorded_s = 47999.0 / 48000;
  measures.rms_dbfs = -9.030899869919434;
  measures.tone_dbfs = -6.020599913279624;
  measures.tone_detected = true;
  // The report goes through text and back, so the exact comparisons below hold only if each double
  // is written with enough digits. The empty surroundings must still give empty arrays, not
  // missing keys or null.
  const Json report = Json::parse(diagnose_report_json(plan, measures, {}).dump());
  EXPECT_EQ(report["seconds"].get<double>(), measures.recorded_s);
  EXPECT_EQ(report["rms_dbfs"].get<double>(), measures.rms_dbfs);
  EXPECT_EQ(report["tone_dbfs"].get<double>(), measures.tone_dbfs);
  EXPECT_EQ(report["tone_hz"].get<double>(), 997.5);
  EXPECT_EQ(report["tone_detected"], true);
  EXPECT_EQ(report["leaked_webview2_pids"], Json::array());
  EXPECT_EQ(report["sessions"], Json::array());
}

}  // namespace
}  // namespace hx
