/*
 * Pins the text format of the settings record without touching the disk: what parse_settings
 * accepts or calls damaged, the wording and position of its errors, and the exact bytes
 * serialize_settings produces. Parameterized tables hold the inputs, and single tests look into
 * the parsed values. The round-trip tests join both halves by parsing serialized records and
 * serializing them again. Key order matters throughout, because objects are sorted by the bytes of
 * their keys on reading and on writing. The last test covers UTF-8 validation.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_store.h"
#include "core/utf8_text.h"

namespace hx::test {
namespace {

// Builds depth arrays inside one another around inner: nested(2, "7") gives [[7]]. The caller must
// add the levels of its surrounding text to get the total depth.
std::string nested(int depth, std::string_view inner = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "[";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "]";
  return s;
}

// --- reading ---

struct ReadCase {
  // Becomes part of the test's name through the lambda below, so it must be unique in the table
  // and made of letters and digits.
  const char* name;
  std::string text;
  bool damaged;
};

class ReadRulesTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRulesTest, AcceptsOrCallsDamaged) {
  const auto& c = GetParam();
  auto r = parse_settings(c.text);
  // The streamed text shows the parser's error when a good input was refused, or "parsed" when a
  // damaged one was accepted.
  EXPECT_EQ(!r.has_value(), c.damaged) << (r ? std::string("parsed") : r.error());
}

// Repeating one of the four known keys is damage, while repeats of unknown or inner keys are
// tolerated. The limit is 127 levels in total: in the settings cases the outer object and the
// settings object use two, so nested(125) gives 127 and passes, and nested(126) gives 128 and
// fails. Under an unknown key only the outer object is added, so the boundary moves to nested(126)
// and nested(127); skipped values count too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRulesTest,
    ::testing::Values(
        ReadCase{"EmptyObject", "{}", false},
        ReadCase{"AllFields", R"({"start_minimized":true,"settings":{},"volumes":{},"browser_import_done":true})", false},
        ReadCase{"UnknownKeysSkipped", R"({"theme":{"deep":[1,2,{"x":null}]},"other":5})", false},
        ReadCase{"UnknownKeyTwice", R"({"x":1,"x":2})", false},
        ReadCase{"InnerKeyTwiceKeepsLast", R"({"settings":{"a":1,"a":2}})", false},
        ReadCase{"TrailingWhiteSpace", "{} \n\t\r\n", false},
        ReadCase{"EmptyArray", "[]", false},
        ReadCase{"FullArray", R"([true,{"a":1},{"b":2},true])", false},
        ReadCase{"SyntaxError", R"({"start_minimized": tru})", true},
        ReadCase{"Truncated", R"({"settings":{"a":1})", true},
        ReadCase{"TrailingComma", R"({"start_minimized":true,})", true},
        ReadCase{"StartMinimizedTwice", R"({"start_minimized":true,"start_minimized":false})", true},
        ReadCase{"SettingsTwice", R"({"settings":{},"volumes":{},"settings":{}})", true},
        ReadCase{"ImportFlagTwice", R"({"browser_import_done":true,"browser_import_done":true})", true},
        ReadCase{"TrailingGarbage", "{} x", true},
        ReadCase{"SecondDocument", "{}{}", true},
        ReadCase{"ArrayTooLong", "[false,{},{},false,1]", true},
        ReadCase{"TopLevelNumber", "5", true},
        ReadCase{"TopLevelString", "\"x\"", true},
        ReadCase{"TopLevelNull", "null", true},
        ReadCase{"FlagAsString", R"({"start_minimized":"true"})", true},
        ReadCase{"FlagAsNull", R"({"browser_import_done":null})", true},
        ReadCase{"FlagAsObject", R"({"start_minimized":{}})", true},
        ReadCase{"SettingsAsArray", R"({"settings":[]})", true},
        ReadCase{"VolumesAsNumber", R"({"volumes":1})", true},
        ReadCase{"SettingsAsNull", R"({"settings":null})", true},
        ReadCase{"ArrayFormWrongType", R"([{}])", true},
        ReadCase{"ArrayFormSettingsNotObject", R"([false, []])", true},
        ReadCase{"Comment", "{} // note", true},
        ReadCase{"Depth127InSettings",
                 R"({"settings":{"a":)" + nested(125) + "}}", false},
        ReadCase{"Depth128InSettings",
                 R"({"settings":{"a":)" + nested(126) + "}}", true},
        ReadCase{"Depth127InUnknownKey", R"({"x":)" + nested(126) + "}", false},
        ReadCase{"Depth128InUnknownKey", R"({"x":)" + nested(127) + "}", true},
        ReadCase{"Depth127ArrayForm", R"([false,{"a":)" + nested(125) + "}]", false},
        ReadCase{"Depth128ArrayForm", R"([false,{"a":)" + nested(126) + "}]", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRules, NestingOf127LevelsIsKeptWhole) {
  auto r = parse_settings(R"({"settings":{"a":)" + nested(125, "7") + "}}");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Starts at the outermost of the 125 arrays, already the third level of the document.
  const Json* v = &r->settings["a"];
  for (int i = 0; i < 125; ++i) {
    // Stops the test at the first wrong level, before the next line indexes into something that is
    // not a one-element array.
    ASSERT_TRUE(v->is_array() && v->size() == 1);
    v = &(*v)[0];
  }
  // Reaching the 7 shows that nothing was cut off or flattened at the deepest level allowed.
  EXPECT_EQ(*v, 7);
}

TEST(ReadRules, MissingFieldsTakeTheirDefaults) {
  auto r = parse_settings(R"({"volumes":{"mic":0.5}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->start_minimized);
  EXPECT_EQ(r->settings, Json::object());
  EXPECT_EQ(r->volumes, (Json{{"mic", 0.5}}));
  EXPECT_FALSE(r->browser_import_done);
}

TEST(ReadRules, ArrayFormFillsTheTableOrderAndDefaultsTheTail) {
  // Positions stand for start_minimized, settings, volumes and browser_import_done, in that order.
  // With two values given, the last two fields keep their defaults.
  auto r = parse_settings(R"([true, {"b":1,"a":2}])");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->start_minimized);
  EXPECT_EQ(r->settings.dump(), R"({"a":2,"b":1})");
  EXPECT_EQ(r->volumes, Json::object());
  EXPECT_FALSE(r->browser_import_done);

  auto full = parse_settings(R"([false, {}, {"v":1}, true])");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->volumes, (Json{{"v", 1}}));
  EXPECT_TRUE(full->browser_import_done);
}

TEST(ReadRules, PageObjectsComeBackSortedByBytesAtEveryDepth) {
  auto r = parse_settings(R"({"settings":{"b":{"z":1,"Z":2,"é":3,"a":[{"d":1,"c":2}]},"a":0}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Byte order puts "Z" (0x5A) before "a" (0x61) and "z" (0x7A), with "é" (0xC3 0xA9) last. The
  // object inside the array is sorted as well, so the sorting has to descend through arrays.
  EXPECT_EQ(r->settings.dump(), R"({"a":0,"b":{"Z":2,"a":[{"c":2,"d":1}],"z":1,"é":3}})");
}

TEST(ReadRules, InnerDuplicateKeepsTheLastValue) {
  auto r = parse_settings(R"({"settings":{"a":1,"a":{"x":2}}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The later value replaces the earlier one completely, even when its type differs; nothing is
  // merged.
  EXPECT_EQ(r->settings.dump(), R"({"a":{"x":2}})");
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* expected;
};

// Compares whole messages, so a change in wording, in position or in the JSON library's own syntax
// text makes these cases fail.
class ParserErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrorTextTest, NamesLineAndColumn) {
  const auto& c = GetParam();
  auto r = parse_settings(c.text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), c.expected);
}

// For a duplicate, a wrong type or an extra value, the column is that of the token's last
// character: "  42" gives column 4, and the extra null occupies columns 24 to 27 and gives 27.
// Input that breaks off is reported one past its end: "tru" fills columns 8 to 10, so the error
// says 11. Lines count from 1, and the column restarts after each line feed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrorTextTest,
    ::testing::Values(
        ErrorCase{"Duplicate", "{\n  \"start_minimized\": true,\n  \"start_minimized\": false\n}",
                  "parse error at line 3, column 19: duplicate key `start_minimized`"},
        ErrorCase{"WrongType", "{\n  \"settings\": 5\n}",
                  "parse error at line 2, column 15: invalid type for `settings`: a number, "
                  "expected an object"},
        ErrorCase{"TooLong", "[false, {}, {}, false, null]",
                  "parse error at line 1, column 27: more than four values in the array form"},
        ErrorCase{"Scalar", "  42",
                  "parse error at line 1, column 4: invalid type: a number, expected the "
                  "settings object"},
        ErrorCase{"Syntax", "{\n  \"a\": tru",
                  "parse error at line 2, column 11: syntax error while parsing value - invalid "
                  "literal; last read: '\"a\": tru'"},
        ErrorCase{"Trailing", "{}\nx",
                  "parse error at line 2, column 1: syntax error while parsing value - invalid "
                  "literal; last read: '{}<U+000A>x'; expected end of input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRules, TooDeepSaysSo) {
  // One object plus 127 arrays makes 128 levels, the first depth refused. The exact column is left
  // open.
  auto r = parse_settings(R"({"x":)" + nested(127) + "}");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("nesting deeper than 127 levels"), std::string::npos) << r.error();
  EXPECT_TRUE(r.error().starts_with("parse error at line 1, column ")) << r.error();
}

// --- writing ---

TEST(WriteRules, DefaultsAreWrittenExactly) {
  // The four fields are written even when they hold defaults, in this fixed order, and no line
  // feed follows the closing brace.
  EXPECT_EQ(serialize_settings(DesktopSettings{}),
            "{\n"
            "  \"start_minimized\": false,\n"
            "  \"settings\": {},\n"
            "  \"volumes\": {},\n"
            "  \"browser_import_done\": false\n"
            "}");
}

TEST(WriteRules, NestedObjectsAreSortedAndEmptyContainersStayInline) {
  DesktopSettings s;
  s.start_minimized = true;
  s.browser_import_done = true;
  // Sorting applies inside the page objects, not to the four top-level fields. "é" is written as
  // it is, while the control character U+0001 must be escaped.
  s.settings = Json::parse(R"({"zeta":[],"alpha":{"b":{},"a":[1,{"y":null,"x":"é"}]},"Beta":"\u0001"})");
  // Keys are compared as text, not as numbers: "user-10" comes before "user-2" because "1" is less
  // than "2".
  s.volumes = Json::parse(R"({"user-2":0.25,"user-10":1})");
  EXPECT_EQ(serialize_settings(s),
            "{\n"
            "  \"start_minimized\": true,\n"
            "  \"settings\": {\n"
            "    \"Beta\": \"\\u0001\",\n"
            "    \"alpha\": {\n"
            "      \"a\": [\n"
            "        1,\n"
            "        {\n"
            "          \"x\": \"é\",\n"
            "          \"y\": null\n"
            "        }\n"
            "      ],\n"
            "      \"b\": {}\n"
            "    },\n"
            "    \"zeta\": []\n"
            "  },\n"
            "  \"volumes\": {\n"
            "    \"user-10\": 1,\n"
            "    \"user-2\": 0.25\n"
            "  },\n"
            "  \"browser_import_done\": true\n"
            "}");
}

TEST(WriteRules, KeysAreOrderedByBytesNotByLocale) {
  DesktopSettings s;
  s.settings = Json::object();
  // Inserted out of order, so the expected result has to come from sorting. A Russian collation
  // would put "ё" before "я"; the bytes give the reverse.
  for (const char* k : {"ё", "я", "a", "B", "_", "~"}) s.settings[k] = 0;
  // UTF-8 bytes: "B" 0x42 < "_" 0x5F < "a" 0x61 < "~" 0x7E < "я" 0xD1 0x8F < "ё" 0xD1 0x91.
  EXPECT_EQ(sorted_keys(s.settings).dump(), R"({"B":0,"_":0,"a":0,"~":0,"я":0,"ё":0})");
}

struct RoundTripCase {
  const char* name;
  // The braces in the table fill this by position: start_minimized, settings, volumes,
  // browser_import_done. A reordered struct would need the table changed too.
  DesktopSettings record;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EveryFieldSurvives) {
  const auto& original = GetParam().record;
  auto back = parse_settings(serialize_settings(original));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->start_minimized, original.start_minimized);
  // Parsing returns sorted objects, so the original is sorted before it is compared.
  EXPECT_EQ(back->settings, sorted_keys(original.settings));
  EXPECT_EQ(back->volumes, sorted_keys(original.volumes));
  EXPECT_EQ(back->browser_import_done, original.browser_import_done);
  // Writing the parsed record again must give the same text, so repeated loads and saves do not
  // alter the file.
  EXPECT_EQ(serialize_settings(*back), serialize_settings(original));
}

// Each flag is also set alone, which exposes a mix-up of the two. PageValues holds numbers that a
// careless conversion would change: 18446744073709551615 is the largest unsigned 64-bit integer
// and does not fit a signed one, and 0.1 has no exact binary form.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Defaults", {}},
        RoundTripCase{"FlagsOn", {true, Json::object(), Json::object(), true}},
        RoundTripCase{"OnlyStartMinimized", {true, Json::object(), Json::object(), false}},
        RoundTripCase{"OnlyImportDone", {false, Json::object(), Json::object(), true}},
        RoundTripCase{"PageValues",
                      {false,
                       Json::parse(R"({"s":"текст \"в\" кавычках\n","n":-12,"u":18446744073709551615,
                                       "f":0.1,"big":1e300,"t":true,"z":null,"arr":[[],{},[1,[2]]]})"),
                       Json::parse(R"({"id-1":0.5,"id-2":{"muted":true,"level":1.25}})"), true}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- text helpers ---

TEST(Utf8Text, ValidatesLikeUnicode) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  // Covers sequences of two bytes (Cyrillic), three (the euro sign) and four (the clef).
  EXPECT_TRUE(is_valid_utf8("кириллица €𝄞"));
  // 0xC0 0xAF would decode to "/", which must be written as the single byte 0x2F. The next two
  // would decode to U+D800 and U+110000, and 0xE2 0x82 is the euro sign without its final 0xAC.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
  // 0xFF does not occur anywhere in UTF-8, and 0x80 in the next case is a continuation byte with
  // no lead byte before it.
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("a\x80"));
}

}  // namespace
}  // namespace hx::test
