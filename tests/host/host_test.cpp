#include "common/json_reader.h"
#include "support/start_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reeltwine {
namespace {

namespace fs = std::filesystem;

struct HostRun {
    int exit_code = -1;
    std::vector<std::string> answer_lines;
    std::string standard_error;
};

// Runs the real host on the given input lines, answers going to a file of their own.
class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("reeltwine-host-test-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    HostRun run(std::vector<std::string> const& lines, std::string const& extra_arguments = "")
    {
        auto input = m_folder / "input";
        auto answers = m_folder / "answers";
        auto errors = m_folder / "stderr";
        {
            std::ofstream file(input, std::ios::binary);
            for (auto const& line : lines)
                file << line << '\n';
        }
        auto command = std::string("'") + REELTWINE_HOST_PROGRAM + "' --answers '" + answers.string() + "' " + extra_arguments +
                       " < '" + input.string() + "' > /dev/null 2> '" + errors.string() + "'";
        HostRun result;
        int status = std::system(command.c_str());
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream answer_file(answers);
        for (std::string line; std::getline(answer_file, line);)
            result.answer_lines.push_back(line);
        std::ifstream error_file(errors);
        result.standard_error.assign(std::istreambuf_iterator<char>(error_file), {});
        return result;
    }

    // Answer lines by the raw text of their id.
    static std::map<std::string, std::string> by_id(std::vector<std::string> const& lines)
    {
        std::map<std::string, std::string> answers;
        for (auto const& line : lines) {
            auto document = json::Document::parse(line);
            EXPECT_TRUE(document.has_value()) << line;
            if (document.has_value())
                answers[std::string(document->root().member("id")->raw())] = line;
        }
        return answers;
    }

    fs::path m_folder;
};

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
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers["1"],
              R"({"id":1,"ok":{"is_playing":false,"current_time":0.0,"duration":0.0,"loop_count":10,"current_loop":0,)"
              R"("buffer_health":0.0,"actual_fps":0.0,"target_fps":30.0,"frames_dropped":0,"average_processing_time":0.0}})");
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
    EXPECT_EQ(by_id(result.answer_lines).size(), 500u);
}

// The real host with its standard input (and, without --answers, its standard output)
// on pipes, so a test can feed more than a file would hold and hold back the answers.
class PipedHost {
public:
    explicit PipedHost(std::vector<std::string> arguments)
    {
        ::signal(SIGPIPE, SIG_IGN);
        arguments.insert(arguments.begin(), REELTWINE_HOST_PROGRAM);
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        m_pid = testing::start_program(std::move(arguments), {.input = input[0], .output = output[1]});
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }

    ~PipedHost()
    {
        close_input();
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Writes all of `text`; false once the host stopped reading for good.
    bool write(std::string_view text)
    {
        while (!text.empty()) {
            auto written = ::write(m_input, text.data(), text.size());
            if (written <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void close_input()
    {
        if (m_input >= 0)
            ::close(std::exchange(m_input, -1));
    }

    // Everything the host writes on standard output until it closes it.
    std::vector<std::string> read_output_lines()
    {
        std::string text;
        char buffer[65536];
        for (ssize_t count; (count = ::read(m_output, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    struct Ending {
        int exit_code = -1;
        long peak_resident_kib = 0;
    };

    Ending wait()
    {
        int status = 0;
        rusage usage{};
        ::wait4(m_pid, &status, 0, &usage);
        m_pid = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

constexpr std::size_t max_line_length = 64 * 1024 * 1024;
constexpr std::size_t max_calls_in_flight = 1024;

std::string status_call(std::string const& id) { return R"({"id":)" + id + R"(,"cmd":"get_video_stream_status","args":{}})"; }

// A status call padded to exactly `length` bytes.
std::string status_call_of_length(std::string const& id, std::size_t length)
{
    std::string head = R"({"id":)" + id + R"(,"cmd":"get_video_stream_status","args":{},"pad":")";
    std::string tail = R"("})";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

TEST_F(Host, ALineOverTheLimitIsRefusedAndTheNextLineIsAnswered)
{
    auto answers = m_folder / "answers";
    PipedHost host({"--answers", answers.string()});
    // The last line has no line feed: the end of input ends it.
    ASSERT_TRUE(host.write(status_call_of_length("1", max_line_length) + "\n" + status_call_of_length("2", max_line_length + 1) +
                           "\n" + status_call("3")));
    host.close_input();
    EXPECT_EQ(host.wait().exit_code, 0);

    std::vector<std::string> lines;
    std::ifstream answer_file(answers);
    for (std::string line; std::getline(answer_file, line);)
        lines.push_back(line);
    auto by_their_id = by_id(lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(by_their_id["1"].starts_with(R"({"id":1,"ok":{"is_playing":false)"));
    EXPECT_EQ(by_their_id["null"], R"({"id":null,"refused":"a call line is at most 67108864 bytes"})");
    EXPECT_TRUE(by_their_id["3"].starts_with(R"({"id":3,"ok":{"is_playing":false)"));
}

TEST_F(Host, AHugeLineIsSkippedWithoutBeingKept)
{
    auto answers = m_folder / "answers";
    PipedHost host({"--answers", answers.string()});
    std::string piece(1 << 20, '[');
    for (int mebibyte = 0; mebibyte < 512; ++mebibyte)
        ASSERT_TRUE(host.write(piece));
    ASSERT_TRUE(host.write("\n" + status_call("2") + "\n"));
    host.close_input();
    auto ending = host.wait();
    EXPECT_EQ(ending.exit_code, 0);
    // The host may hold one line up to the limit (and, under a sanitizer, the memory it
    // freed on the way), never the 512 MiB line.
    EXPECT_LT(ending.peak_resident_kib, 384 * 1024);

    std::ifstream answer_file(answers);
    std::string refusal;
    std::string answer;
    std::getline(answer_file, refusal);
    std::getline(answer_file, answer);
    EXPECT_EQ(refusal, R"({"id":null,"refused":"a call line is at most 67108864 bytes"})");
    EXPECT_TRUE(answer.starts_with(R"({"id":2,"ok":)")) << answer;
}

TEST_F(Host, AFloodOfCallsWaitsAtTheInFlightLimitAndEveryCallIsAnswered)
{
    constexpr int calls = 20000;
    auto peak_file = m_folder / "peak";
    PipedHost host({"--in-flight-peak", peak_file.string()});
    std::promise<void> all_written;
    auto written = all_written.get_future();
    std::thread writer([&] {
        std::string flood;
        for (int index = 0; index < calls; ++index)
            flood += status_call(std::to_string(index)) + "\n";
        EXPECT_TRUE(host.write(flood));
        host.close_input();
        all_written.set_value();
    });
    // Nobody reads the answers yet, so they stay in flight: a host without a limit takes in
    // the whole flood meanwhile, one with a limit stops reading at it.
    written.wait_for(std::chrono::seconds(3));
    auto answer_lines = host.read_output_lines();
    writer.join();
    EXPECT_EQ(host.wait().exit_code, 0);

    std::set<std::string> answered;
    for (auto const& [id, line] : by_id(answer_lines))
        answered.insert(id);
    EXPECT_EQ(answer_lines.size(), static_cast<std::size_t>(calls));
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(calls));
    std::ifstream peak_text(peak_file);
    std::size_t peak = 0;
    peak_text >> peak;
    EXPECT_EQ(peak, max_calls_in_flight);
}

TEST_F(Host, RefusesUnknownOptionsAndSettings)
{
    auto unknown_setting = run({}, "--setting no_such_setting=1");
    EXPECT_EQ(unknown_setting.exit_code, 2);
    EXPECT_NE(unknown_setting.standard_error.find("unknown setting: no_such_setting"), std::string::npos);
    auto known_setting = run({R"({"id":1,"cmd":"get_video_stream_status"})"}, "--setting softcam_dir=/tmp/x --resources /tmp");
    EXPECT_EQ(known_setting.exit_code, 0) << known_setting.standard_error;
    EXPECT_EQ(known_setting.answer_lines.size(), 1u);
    EXPECT_EQ(run({}, "--bogus 1").exit_code, 2);
}

} // namespace
} // namespace reeltwine
