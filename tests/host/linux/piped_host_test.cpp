#include "host/host_fixture.h"
#include "support/start_program.h"
#include "support/test_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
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

using testing::Host;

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
    bool write(std::string_view text) { return test::write_all_to(m_input, text); }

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

} // namespace
} // namespace reeltwine
