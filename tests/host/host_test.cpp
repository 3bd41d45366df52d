/*
 * Runs the real host through the Host fixture and checks its line protocol end to end: one answer
 * line for each input line, keyed by the call's id, carrying ok or err for calls and refused for
 * lines that are not calls. It also checks that a bad line spoils only itself, that the host
 * answers every call before exiting with 0, and that unknown options or settings make it exit with
 * 2.
 */
#include "host/host_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reeltwine {
namespace {

using testing::Host;

TEST_F(Host, AnswersEachCallWithItsIdAndTheResultOrTheError)
{
    auto result = run({
        R"({"id":1,"cmd":"get_video_stream_status","args":{}})",
        R"({"id":"two","cmd":"get_performance_metrics"})",
        R"({"id":[3],"cmd":"greet","args":{"name":"host"}})",
        R"({"id":4,"cmd":"no_such_command","args":{}})",
        R"({"id":5,"cmd":"set_video_loop_settings","bytes":true})",
        R"({"id":6,"cmd":"get_video_stream_status","bytes":true})",
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    auto answers = by_id(result.answer_lines);
    // Ids 4 and 5 still get err answers rather than being dropped. The bytes flag makes id 5 fail,
    // since a bytes payload holds no keys, while id 6 with the same flag is expected to succeed.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers["1"],
              R"({"id":1,"ok":{"is_playing":false,"current_time":0.0,"duration":0.0,"loop_count":10,"current_loop":0,)"
              R"("buffer_health":0.0,"actual_fps":0.0,"target_fps":30.0,"frames_dropped":0,"average_processing_time":0.0}})");
    // Id two sends no args member and is still answered; by_id keys it by its raw text, quotes
    // included.
    EXPECT_EQ(answers[R"("two")"],
              R"({"id":"two","ok":{"frames_processed":0,"frames_dropped":0,"average_encode_time":0.0,)"
              R"("average_decode_time":0.0,"current_quality":80,"buffer_size":0,"memory_usage":0}})");
    EXPECT_EQ(answers["[3]"], R"({"id":[3],"ok":"Hello, host! You've been greeted from ReelTwine!"})");
    EXPECT_EQ(answers["4"], R"({"id":4,"err":"Command no_such_command not found"})");
    EXPECT_EQ(answers["5"], R"({"id":5,"err":"invalid args `loopCount` for command `set_video_loop_settings`: )"
                            R"(command set_video_loop_settings expected a value for key loopCount but the IPC call used a bytes payload"})");
    EXPECT_TRUE(answers["6"].starts_with(R"({"id":6,"ok":{"is_playing":false)")) << answers["6"];
}

TEST_F(Host, LinesThatAreNotCallsGetARefusalLine)
{
    auto result = run({
        "this is not json",
        R"([1,2,3])",
        R"({"id":7,"args":{}})",
        R"({"id":8,"cmd":5})",
        std::string(200000, '['),
        "{\"id\":9,\"cmd\":\"greet\",\"args\":{\"name\":\"\xff\"}}",
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // Each of the six lines is refused: text that is not JSON, an array, a call without cmd, a cmd
    // that is not a string, 200000 open brackets, and a 0xFF byte inside a string. Only the ids
    // that could be read, 7 and 8, are echoed back.
    ASSERT_EQ(result.answer_lines.size(), 6u);
    for (auto const& line : result.answer_lines) {
        auto document = json::Document::parse(line);
        ASSERT_TRUE(document.has_value()) << line;
        auto refused = document->root().member("refused");
        ASSERT_TRUE(refused && refused->kind() == json::Kind::String) << line;
        EXPECT_FALSE(refused->as_string().empty());
    }
    auto answers = by_id(result.answer_lines);
    EXPECT_TRUE(answers.contains("7"));
    EXPECT_TRUE(answers.contains("8"));
}

TEST_F(Host, ControlBytesAndBrokenEscapesSpoilOnlyTheirOwnLine)
{
    auto result = run({
        "{\"id\":1,\"cmd\":\"greet\",\"args\":{\"name\":\"crlf\"}}\r",
        "\x1a",
        "{\"id\":2,\"cmd\":\"greet\",\"args\":{\"name\":\"eof byte\"}}\x1a",
        "{\"id\":3,\"cmd\":\"greet\",\"args\":{}}\r{\"id\":4,\"cmd\":\"greet\",\"args\":{}}",
        R"({"id":5,"cmd":"load_video_file","args":{"filePath":"\ud800.mp4"}})",
        R"({"id":6,"cmd":"greet","args":{"name":"after"}})",
    });
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    ASSERT_EQ(result.answer_lines.size(), 6u);
    auto answers = by_id(result.answer_lines);
    EXPECT_EQ(answers["1"], R"({"id":1,"ok":"Hello, crlf! You've been greeted from ReelTwine!"})");
    EXPECT_EQ(answers["6"], R"({"id":6,"ok":"Hello, after! You've been greeted from ReelTwine!"})");
    std::size_t refused = 0;
    for (auto const& line : result.answer_lines)
        refused += line.starts_with(R"({"id":null,"refused":"not JSON: )");
    // The second to fifth inputs fail to parse: a lone 0x1A, a trailing 0x1A, two objects joined
    // by a lone CR, and an escape naming an unpaired surrogate. The CR at the end of the first
    // input is dropped, so that call is answered.
    EXPECT_EQ(refused, 4u);
    EXPECT_NE(answers["null"].find("surrogate"), std::string::npos) << answers["null"];
}

TEST_F(Host, WaitsForEveryCallInFlightBeforeItEnds)
{
    std::vector<std::string> lines;
    for (int index = 0; index < 500; ++index)
        lines.push_back(R"({"id":)" + std::to_string(index) + R"(,"cmd":"get_video_stream_status","args":{}})");
    auto result = run(lines);
    EXPECT_EQ(result.exit_code, 0);
    // With 500 calls fed at once, 500 distinct ids show that no call was lost when input ended.
    EXPECT_EQ(by_id(result.answer_lines).size(), 500u);
}

TEST_F(Host, RefusesUnknownOptionsAndSettings)
{
    auto unknown_setting = run({}, {"--setting", "no_such_setting=1"});
    EXPECT_EQ(unknown_setting.exit_code, 2);
    EXPECT_NE(unknown_setting.standard_error.find("unknown setting: no_such_setting"), std::string::npos);
    auto known_setting = run({R"({"id":1,"cmd":"get_video_stream_status"})"}, {"--setting", "softcam_dir=/tmp/x", "--resources", "/tmp"});
    EXPECT_EQ(known_setting.exit_code, 0) << known_setting.standard_error;
    EXPECT_EQ(known_setting.answer_lines.size(), 1u);
    EXPECT_EQ(run({}, {"--bogus", "1"}).exit_code, 2);
}

} // namespace
} // namespace reeltwine
