// The Linux host's wire formats: bridge messages and replies, channel
// frames, and the single-instance hand-over.

#include <gtest/gtest.h>

#include "host/bridge_codec.h"
#include "host/channel_frames.h"
#include "host/instance_message.h"

namespace hx::gtk {
namespace {

// The first character picks the message kind and the rest is JSON. For i that is an array of the
// command name followed by its arguments, which come back as parsed JSON.
TEST(GtkBridgeCodec, ParsesACall) {
  auto m = parse_page_message(R"(i["show_main_window",{"x":1}])");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->kind, PageMessageKind::kInvoke);
  EXPECT_EQ(m->command, "show_main_window");
  EXPECT_EQ(m->args, Json({{"x", 1}}));
}

// A null second element is accepted and becomes an empty object. Leaving the element out is
// different: i["x"] is refused in the table below.
TEST(GtkBridgeCodec, CallWithoutArgumentsGetsAnEmptyObject) {
  auto m = parse_page_message(R"(i["x",null])");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->args, Json::object());
}

// 4294967295 is 2^32 - 1, the largest id accepted. One more is refused in the table below instead
// of wrapping round to channel 0.
TEST(GtkBridgeCodec, ParsesAChannel) {
  auto m = parse_page_message("c[4294967295]");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->kind, PageMessageKind::kChannel);
  EXPECT_EQ(m->channel, 4294967295u);
}

// The array holds the channel id, then the consumed count. 8589934592 is 2^33, so a count cut to
// 32 bits would read as 0 here.
TEST(GtkBridgeCodec, ParsesAnAcknowledgement) {
  auto m = parse_page_message("a[3,8589934592]");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->kind, PageMessageKind::kAck);
  EXPECT_EQ(m->channel, 3u);
  EXPECT_EQ(m->consumed, 8589934592u);
}

// A match needs equal, non-empty strings. The refused tokens are empty, one character short, one
// character long, or of the right length with one wrong character.
TEST(GtkBridgeCodec, TokensMatchOnlyWhole) {
  const std::string token(kPageTokenChars, 'a');
  EXPECT_TRUE(same_token(token, token));
  EXPECT_FALSE(same_token("", token));
  EXPECT_FALSE(same_token("", ""));  // no document holds a token
  EXPECT_FALSE(same_token(token.substr(1), token));
  EXPECT_FALSE(same_token(token + "a", token));
  // The wrong character sits last here and first in the next check, so a comparison that skipped
  // either end would fail.
  EXPECT_FALSE(same_token(std::string(kPageTokenChars - 1, 'a') + "b", token));
  EXPECT_FALSE(same_token("b" + std::string(kPageTokenChars - 1, 'a'), token));
}

struct BadMessage {
  const char* text;
  const char* error;
};

class GtkBridgeCodecBad : public ::testing::TestWithParam<BadMessage> {};

TEST_P(GtkBridgeCodecBad, IsRefusedWithItsReason) {
  auto m = parse_page_message(GetParam().text);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error(), GetParam().error);
}

// The array's size is checked differently by kind. A call needs two elements with a string first,
// and a wrong count is reported as a missing command. A channel or acknowledgement with a wrong
// count is malformed, and its values give their own errors only once the count fits: c[1,2] is
// malformed, while c["1"] has no valid id. z[] has a sound body, so the letter alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, GtkBridgeCodecBad,
    ::testing::Values(BadMessage{"", "malformed bridge message"},
                      BadMessage{"i", "malformed bridge message"},
                      BadMessage{"inot json", "malformed bridge message"},
                      BadMessage{R"(i{"c":"x"})", "malformed bridge message"},
                      BadMessage{R"(i["x"])", "bridge call without a command"},
                      BadMessage{R"(i[5,{}])", "bridge call without a command"},
                      BadMessage{R"(i["x",{},1])", "bridge call without a command"},
                      BadMessage{"c[-1]", "bridge channel without a valid id"},
                      BadMessage{"c[4294967296]", "bridge channel without a valid id"},
                      BadMessage{R"(c["1"])", "bridge channel without a valid id"},
                      BadMessage{"c[1,2]", "malformed bridge message"},
                      BadMessage{"a[1]", "malformed bridge message"},
                      BadMessage{"a[1,-5]", "bridge acknowledgement without a count"},
                      BadMessage{"z[]", "unknown bridge message kind"}));

TEST(GtkBridgeCodec, RepliesCarryTheExactResultOrText) {
  EXPECT_EQ(encode_reply(Json(nullptr)), "rnull");
  EXPECT_EQ(encode_reply(Json({{"b", 1}, {"a", "й"}})), R"(r{"b":1,"a":"й"})");
  EXPECT_EQ(encode_reply(std::unexpected(std::string("адрес длиннее 4096 символов"))),
            "eадрес длиннее 4096 символов");
  EXPECT_EQ(encode_reply(std::unexpected(acl_refusal("opener:open_url"))), "eCommand opener:open_url not allowed by ACL");
}

// The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose UTF-8 form is EF BF BD, and
// the string keeps its JSON quotes.
TEST(GtkBridgeCodec, InvalidUtf8IsReplacedNotThrown) {
  EXPECT_EQ(dump_for_page(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(GtkChannelFrames, HeaderIsLengthThenKind) {
  // A length of 0x010203 has a different value in each of its bytes, so the checks below pin the
  // order: lowest byte first, with a zero fourth byte.
  const std::vector<std::uint8_t> payload(0x010203, 7);
  auto frame = encode_frame(FrameKind::kBytes, payload);
  ASSERT_EQ(frame.size(), kFrameHeaderSize + payload.size());
  EXPECT_EQ(frame[0], 0x03);
  EXPECT_EQ(frame[1], 0x02);
  EXPECT_EQ(frame[2], 0x01);
  EXPECT_EQ(frame[3], 0x00);
  EXPECT_EQ(frame[4], 1);
  FrameHeader h{};
  // The span has a fixed extent, so decoding sees the header alone. The length can therefore be
  // learned before the payload is read.
  ASSERT_TRUE(decode_frame_header(std::span<const std::uint8_t, kFrameHeaderSize>(frame.data(), kFrameHeaderSize), h));
  EXPECT_EQ(h.kind, FrameKind::kBytes);
  EXPECT_EQ(h.length, 0x010203u);
}

// An empty payload still yields a full five-byte header. Kind 0 is JSON and kind 1 is bytes;
// changing the last header byte to 2 makes decoding refuse it.
TEST(GtkChannelFrames, EmptyJsonFrameAndUnknownKind) {
  auto frame = encode_frame(FrameKind::kJson, {});
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  frame[4] = 2;
  FrameHeader h{};
  EXPECT_FALSE(decode_frame_header(std::span<const std::uint8_t, kFrameHeaderSize>(frame.data(), kFrameHeaderSize), h));
}

// The wire form is a four-byte length followed by the body. The length leaves out its own four
// bytes, hence size() - 4, and the two parts are decoded by separate calls.
TEST(GtkInstanceMessage, RoundTrips) {
  InstanceMessage in{{"/usr/bin/halvex", "--x", "пример"}, "/home/u", "id_TIME123"};
  const std::string wire = encode_instance_message(in);
  auto n = decode_instance_length(std::string_view(wire).substr(0, 4));
  ASSERT_TRUE(n.has_value());
  ASSERT_EQ(*n, wire.size() - 4);
  auto out = decode_instance_body(std::string_view(wire).substr(4));
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->args, in.args);
  EXPECT_EQ(out->cwd, in.cwd);
  EXPECT_EQ(out->startup_id, in.startup_id);
}

TEST(GtkInstanceMessage, RefusesOversizeAndMalformed) {
  // The length is little-endian: 01 00 10 00 is 0x100001, one above the accepted 0x100000
  // (1048576) on the next line. The explicit size of 4 is needed because a plain C string would
  // end at the first zero byte.
  EXPECT_FALSE(decode_instance_length(std::string("\x01\x00\x10\x00", 4)).has_value());
  EXPECT_TRUE(decode_instance_length(std::string("\x00\x00\x10\x00", 4)).has_value());
  EXPECT_FALSE(decode_instance_length("abc").has_value());
  // Broken JSON and a non-string argument are refused, but an empty object passes, so a body may
  // leave its fields out.
  EXPECT_FALSE(decode_instance_body("{").has_value());
  EXPECT_FALSE(decode_instance_body(R"({"args":[1]})").has_value());
  EXPECT_TRUE(decode_instance_body("{}").has_value());
}

// A NUL ends an item, so a trailing one adds no empty item, while two in a row give an empty item
// between them. A last item without a NUL is kept.
TEST(GtkInstanceMessage, SplitsNulLists) {
  EXPECT_EQ(split_nul_list(std::string("a\0bc\0", 5)), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(split_nul_list(std::string("a\0\0b", 4)), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(split_nul_list("").empty());
}

}  // namespace
}  // namespace hx::gtk
