/*
 * Tests the call body's binary layout: a four-byte little-endian length, the JSON text, a
 * four-byte count of byte arrays, a table, and then each array's bytes in table order. Bodies are
 * decoded both from a string view and from a vector handed over to the decoder. Malformed bodies
 * must be refused with a message that tells where they break. call_body_response must send plain
 * JSON unless the answer carries byte arrays.
 */
#include "shell/bridge/call_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reeltwine;
using namespace reeltwine::bridge;

namespace {

// Four bytes, least significant first. For example, 0x0102 gives "\x02\x01\0\0".
std::string u32(std::uint32_t value)
{
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff), static_cast<char>((value >> 16) & 0xff),
            static_cast<char>(value >> 24)};
}

} // namespace

TEST(CallBody, CarriesTheTextAndEveryByteArrayIntact)
{
    std::string const text = R"({"name":"clïp.mp4","data":[],"empty":[],"all":[]})";
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // Each entry ties an array's bytes to the offset of its "[]" placeholder in the text: the
    // first, the second and the last "[]".
    json::AttachedByteArrays const arrays{{text.find("[]"), {0x00, 0xff, 0x00}},
                                          {text.find("[]", text.find("[]") + 1), {}},
                                          {text.rfind("[]"), all}};
    std::string const body = encode_call_body(text, arrays);
    // The layout the page writes and reads: lengths first, then the table, then the bytes.
    EXPECT_EQ(body.substr(0, 4 + text.size() + 4), u32(text.size()) + text + u32(3));
    // The last 259 bytes are 3 from the first array, none from the empty one and 256 from the
    // last, in table order.
    EXPECT_EQ(body.substr(body.size() - 259), std::string("\x00\xff\x00", 3) + std::string(all.begin(), all.end()));

    auto decoded = decode_call_body(body);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->text, text);
    EXPECT_EQ(decoded->byte_arrays, arrays);
    // Handed over, the body lends its memory to its largest array: the same arguments.
    auto handed = decode_call_body(std::vector<std::uint8_t>(body.begin(), body.end()));
    ASSERT_TRUE(handed.has_value()) << handed.error().message;
    EXPECT_EQ(handed->text, text);
    EXPECT_EQ(handed->byte_arrays, arrays);

    // Also when the largest comes first and others follow it.
    json::AttachedByteArrays const largest_first{{arrays[0].offset, all}, {arrays[1].offset, {7}}, {arrays[2].offset, {0x00, 0xff}}};
    std::string const reordered = encode_call_body(text, largest_first);
    auto reordered_handed = decode_call_body(std::vector<std::uint8_t>(reordered.begin(), reordered.end()));
    ASSERT_TRUE(reordered_handed.has_value()) << reordered_handed.error().message;
    EXPECT_EQ(reordered_handed->byte_arrays, largest_first);

    auto plain = decode_call_body(encode_call_body("null", {}));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->text, "null");
    EXPECT_TRUE(plain->byte_arrays.empty());
}

TEST(CallBody, AMalformedBodyIsRefusedWithWhatIsWrong)
{
    std::string const text = R"({"data":[]})";
    // In the good body, the table entry is offset 8 (where "[]" starts in {"data":[]}) and length
    // 2, followed by the two bytes.
    std::string const good = u32(text.size()) + text + u32(1) + u32(8) + u32(2) + "\x01\x02";
    ASSERT_TRUE(decode_call_body(good).has_value());
    struct Case {
        std::string body;
        std::string message;
    };
    std::vector<Case> const cases = {
        {"", "malformed call body: it ends inside the length of its JSON text"},
        {u32(50) + text, "malformed call body: it ends inside its JSON text"},
        {u32(text.size()) + text, "malformed call body: it ends inside the count of its byte arrays"},
        {u32(text.size()) + text + u32(0x10000000), "malformed call body: it ends inside the table of its byte arrays"},
        {u32(text.size()) + text + u32(1) + u32(8) + u32(3) + "\x01\x02", "malformed call body: it ends inside its byte arrays"},
        {good + "x", "malformed call body: 1 bytes follow its last byte array"},
        {"{\"data\":[1,2]}", "malformed call body: it ends inside its JSON text"},
    };
    for (auto const& one : cases) {
        auto decoded = decode_call_body(one.body);
        ASSERT_FALSE(decoded.has_value()) << one.message;
        EXPECT_EQ(decoded.error().message, one.message);
        // Both overloads must fail with the same message.
        auto handed = decode_call_body(std::vector<std::uint8_t>(one.body.begin(), one.body.end()));
        ASSERT_FALSE(handed.has_value()) << one.message;
        EXPECT_EQ(handed.error().message, one.message);
    }
}

TEST(CallBody, AResponseIsABodyOnlyWhenTheAnswerHoldsByteArrays)
{
    auto text = call_body_response(Answer::success(R"({"n":1})"));
    EXPECT_EQ(text.content_type, "application/json");
    EXPECT_EQ(text.outcome, "success");
    EXPECT_EQ(text.body, R"({"n":1})");

    auto failure = call_body_response(Answer::failure("no such video"));
    EXPECT_EQ(failure.content_type, "application/json");
    EXPECT_EQ(failure.outcome, "failure");
    // A failure's text is sent as a JSON string, in quotes.
    EXPECT_EQ(failure.body, R"("no such video")");

    std::string const json_text = R"({"frame":[]})";
    json::AttachedByteArrays const arrays{{json_text.find("[]"), {0x00, 0x1a, 0xff}}};
    auto bytes = call_body_response(Answer::success(json_text, arrays));
    // With byte arrays attached, the response is an encoded call body with its own content type,
    // and it decodes back to the same text and arrays.
    EXPECT_EQ(bytes.content_type, call_body_content_type);
    EXPECT_EQ(bytes.outcome, "success");
    auto decoded = decode_call_body(std::string_view(bytes.body));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->text, json_text);
    EXPECT_EQ(decoded->byte_arrays, arrays);
}
