#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/win32/shell_execute_text.h"

namespace hx::win32 {
namespace {

// Every value ShellExecuteW documents for a failure, with the text it must
// get; 26 to 32 are where a Win32 error text would say something unrelated.
TEST(ShellExecuteText, EveryDocumentedFailureHasItsOwnText) {
  const struct {
    std::intptr_t code;
    const char* text;
  } cases[] = {
      {0, "системе не хватило памяти или ресурсов (код 0)"},
      {2, "файл не найден (код 2)"},
      {3, "путь не найден (код 3)"},
      {5, "система отказала в доступе (код 5)"},
      {8, "не хватило памяти (код 8)"},
      {11, "повреждённый или не подходящий для Windows .exe (код 11)"},
      {26, "нарушение совместного доступа к файлу (код 26)"},
      {27, "сопоставление программы с этим типом неполное или неверное (код 27)"},
      {28, "время ожидания DDE истекло (код 28)"},
      {29, "DDE-запрос не выполнен (код 29)"},
      {30, "DDE занят другими запросами (код 30)"},
      {31, "нет программы, сопоставленной с этим типом адреса (код 31)"},
      {32, "не найдена нужная библиотека DLL (код 32)"},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    const std::string text = shell_execute_failure_text(c.code);
    EXPECT_EQ(text, c.text) << c.code;
    EXPECT_TRUE(seen.insert(text).second) << "shared text: " << text;
  }
}

TEST(ShellExecuteText, AnUndocumentedValueSaysSoWithItsNumber) {
  for (std::intptr_t code : {1, 4, 25, -1}) {
    EXPECT_EQ(shell_execute_failure_text(code), "неизвестная ошибка (код " + std::to_string(code) + ")");
  }
}

}  // namespace
}  // namespace hx::win32
