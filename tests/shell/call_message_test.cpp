/*
 * Tests the call message framing. A message is a token, a call id and a percent-encoded command,
 * each separated by one space, then a line feed and the JSON arguments. A message with no line
 * feed asks for a body ticket. Replies are the call id, a space, a kind letter and the payload.
 * With byte arrays, the payload is the call body in Base64.
 */
#include "shell/bridge/call_message.h"

#include "common/base64.h"
#include "shell/bridge/call_body.h"

#include <gtest/gtest.h>

#include <string>

using namespace reeltwine;
using namespace reeltwine::bridge;

TEST(CallMessage, SplitsTokenIdCommandAndArguments)
{
    // The JSON text may hold spaces and line feeds of its own: only the first ones frame.
    auto call = parse_call_message("tok3n 17 plugin%3Afs%7Cread_file\n{\"path\": \"a b\\nc\",\n \"x\": 1}");
    ASSERT_TRUE(call.has_value()) << call.error().message;
    EXPECT_EQ(call->token, "tok3n");
    EXPECT_EQ(call->call_id, "17");
    EXPECT_EQ(call->encoded_command, "plugin%3Afs%7Cread_file");
    EXPECT_EQ(call->arguments, "{\"path\": \"a b\\nc\",\n \"x\": 1}");

    // A line feed with nothing after it gives empty arguments, unlike a message with no line feed
    // at all.
    auto empty_arguments = parse_call_message("t 1 get_video_stream_status\n");
    ASSERT_TRUE(empty_arguments.has_value());
    EXPECT_EQ(empty_arguments->arguments, "");
}

TEST(CallMessage, WithoutArgumentsAsksForATicket)
{
    auto call = parse_call_message("tok3n 18 upload_chunk_stream");
    ASSERT_TRUE(call.has_value()) << call.error().message;
    EXPECT_EQ(call->call_id, "18");
    EXPECT_EQ(call->encoded_command, "upload_chunk_stream");
    EXPECT_FALSE(call->arguments.has_value());
    // Ticket replies use the kind letter t.
    EXPECT_EQ(encode_ticket_reply("18", "ab12"), "18 tab12");
}

TEST(CallMessage, RefusesAMessageWithoutItsFraming)
{
    // Refused: missing parts, a line feed before the command, a space inside the command, and an
    // extra word before the line feed.
    for (std::string_view message : {"", "token", "token 1", "token\n1 command {}", "token 1\ncommand {}",
                                     "token 1 command with spaces", "token 1 command x\n{}"})
        EXPECT_TRUE(parse_call_message(message).is_error()) << message;
}

TEST(CallMessage, RepliesCarryTheIdAndTellTheirKind)
{
    EXPECT_EQ(encode_reply("5", Answer::success("{\"a\":1}")), "5 s{\"a\":1}");
    EXPECT_EQ(encode_reply("6", Answer::failure("No frame available")), "6 f\"No frame available\"");

    // A result with byte arrays goes as its call body in Base64, bytes of every value intact.
    std::string const text = R"({"frames":[{"data":[]}]})";
    json::AttachedByteArrays arrays{{text.find("[]"), {0x00, 0xff, 0xd8, 0x10}}};
    std::string const reply = encode_reply("7", Answer::success(text, arrays));
    ASSERT_TRUE(reply.starts_with("7 b"));
    // Skips "7 b", the three characters of the id, the space and the kind letter.
    auto body = base64_decode(std::string_view(reply).substr(3));
    ASSERT_TRUE(body.has_value()) << body.error().message;
    auto decoded = decode_call_body(std::string_view(reinterpret_cast<char const*>(body->data()), body->size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->text, text);
    EXPECT_EQ(decoded->byte_arrays, arrays);
}
