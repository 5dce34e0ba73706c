// list_capture_sources of halvex.exe as the page calls it, against the
// WebView2 stand-in: the test windows of another process are listed with
// their records, the shell's own window is not.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "double_run.h"
#include "imaging_decode.h"
#include "test_windows.h"

namespace hx::test {
namespace {

std::string call(int id, const std::string& command) {
  return "message " + make_config().window.url + " " + std::to_string(id) + ":aaaaaaaaaaaaaaaa:$TOKENi[\"" + command +
         "\",{}]";
}

// The calls come from the document the stand-in names "aaaaaaaaaaaaaaaa";
// the shell's answer to call `id` names it back ("r" + JSON or "e" +
// message), empty while there is none.
std::string answer_of(const std::vector<std::string>& seen, int id) {
  const std::string prefix = "post [\"r\",\"aaaaaaaaaaaaaaaa\"," + std::to_string(id) + ",";
  for (const auto& line : seen) {
    if (line.rfind(prefix, 0) == 0) return Json::parse(line.substr(5))[3].get<std::string>();
  }
  return {};
}

TEST(Win32SourcesHost, ThePageGetsTheTestWindowsAndNotTheShellsOwn) {
  const testing::CodecThread com;  // the pictures are read back with WIC
  TestWindows windows({{"red", L"Красное окно hx|ff0000|400x300|40,40|"},
                       {"minimized", L"Свёрнутое окно hx|808080|333x222|900,40|minimized"},
                       {"tool", L"Панель hx|ffff00|200x150|900,400|tool"}});
  ASSERT_TRUE(windows.ready());
  const DoubleRun run = run_with_double(
      {call(1, "list_capture_sources")},
      DoubleRunOptions{{}, [](const std::vector<std::string>& seen) { return !answer_of(seen, 1).empty(); }, nullptr});
  EXPECT_EQ(run.status, 0u);
  const std::string answer = answer_of(run.seen, 1);
  ASSERT_EQ(answer.rfind("r", 0), 0u) << answer.substr(0, 200) << "\nthe shell's log:\n" << run.log;
  const Json list = Json::parse(answer.substr(1));
  ASSERT_TRUE(list.is_array());
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "screen:0");
  EXPECT_EQ(list[0]["title"], "Экран 1 (1280×1024, основной)");

  const std::vector<Json> listed = records_of(list, windows.pid());
  ASSERT_EQ(listed.size(), 2u) << list.dump().substr(0, 2000);
  EXPECT_EQ(listed[0]["id"], windows.id("red"));
  EXPECT_EQ(listed[0]["title"], "Красное окно hx");
  EXPECT_EQ(listed[0]["app_name"], "hx_test_windows.exe");
  EXPECT_EQ(listed[0]["width"], 400);
  EXPECT_EQ(listed[0]["preview_placeholder"], false);
  // Wine hands PrintWindow's device context to a window of another process
  // without letting it draw there, so the page gets a black picture with its
  // note (in process the same window is red, see the listing's own test).
  const auto red = decode_data_url(listed[0]["preview"].get<std::string>(), "image/jpeg");
  ASSERT_TRUE(red) << listed[0]["preview"].get<std::string>().substr(0, 60) << " " << listed[0]["preview_error"];
  EXPECT_EQ(red->width, 320u);
  EXPECT_EQ(red->height, 240u);
  EXPECT_EQ(listed[0]["preview_error"], "кадр снят, но он пустой: окно защищено от съёмки или отрисовывается на видеокарте");
  EXPECT_EQ(listed[1]["id"], windows.id("minimized"));
  EXPECT_EQ(listed[1]["minimized"], true);
  EXPECT_TRUE(decode_data_url(listed[1]["icon"].get<std::string>(), "image/png"));

  // The shell's main window is in the desktop's list but never in the
  // page's; the log says why.
  const std::string product = build_values().product_name;
  for (const Json& r : list) EXPECT_NE(r["title"], product) << r.dump().substr(0, 200);
  EXPECT_NE(run.log.find("[capture-sources] окно пропущено (наше собственное окно): "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("title=\"" + product + "\""), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[capture-sources] источников: "), std::string::npos) << run.log;
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

}  // namespace
}  // namespace hx::test
