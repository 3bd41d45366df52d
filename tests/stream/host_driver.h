#pragma once

#include "common/json_reader.h"
#include "stream_test_support.h"
#include "support/start_program.h"

#include <csignal>
#include <sys/wait.h>

namespace reeltwine::testing {

// One answer of the host: the result's JSON text, or the error's message.
struct HostAnswer {
    bool ok = false;
    std::string json;  // the result, when ok
    std::string error; // the message, when not
    std::chrono::milliseconds took{0};
};

// The real headless host, driven one call at a time over its standard input. Its log
// lines go to files in `folder`; TMPDIR is a folder of its own there.
class HostDriver {
public:
    HostDriver(fs::path folder, std::vector<std::string> options) : m_folder(std::move(folder))
    {
        ::signal(SIGPIPE, SIG_IGN); // a host that died must fail the test, not kill it
        fs::create_directories(tmp());
        std::vector<std::string> arguments{REELTWINE_HOST_PROGRAM, "--answers", answers_path().string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        int input[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        int out = ::open((m_folder / "host-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = ::open((m_folder / "host-stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_pid = start_program(std::move(arguments), {.input = input[0], .output = out, .error = err}, {{"TMPDIR", tmp().string()}});
        ::close(out);
        ::close(err);
        ::close(input[0]);
        m_input = input[1];
    }

    ~HostDriver() { finish(); }

    // Ends the input and waits for the host to answer what is in flight and exit.
    int finish()
    {
        if (m_pid <= 0)
            return m_exit_code;
        ::close(m_input);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_exit_code;
    }

    HostAnswer call(std::string const& command, std::string const& arguments = "{}")
    {
        auto id = std::to_string(++m_last_id);
        auto line = R"({"id":)" + id + R"(,"cmd":")" + command + R"(","args":)" + arguments + "}\n";
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(::write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        HostAnswer answer;
        bool answered = eventually([&] { return find_answer(id, answer); }, std::chrono::seconds(60));
        EXPECT_TRUE(answered) << "no answer to " << line;
        answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return answer;
    }

    std::string ok(std::string const& command, std::string const& arguments = "{}")
    {
        auto answer = call(command, arguments);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.json;
    }

    std::string error(std::string const& command, std::string const& arguments = "{}")
    {
        auto answer = call(command, arguments);
        EXPECT_FALSE(answer.ok) << command << ": " << answer.json;
        return answer.error;
    }

    std::string out() const { return read_text(m_folder / "host-stdout"); }
    std::string err() const { return read_text(m_folder / "host-stderr"); }
    fs::path tmp() const { return m_folder / "tmp"; }
    int pid() const { return m_pid; }

    // The host's children, zombies included.
    std::vector<ChildInfo> children() const
    {
        std::vector<ChildInfo> found;
        for (auto const& task : fs::directory_iterator("/proc/" + std::to_string(m_pid) + "/task")) {
            std::istringstream pids(read_text(task.path() / "children"));
            for (int pid; pids >> pid;) {
                auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
                auto close = stat.rfind(')');
                if (close != std::string::npos && close + 2 < stat.size())
                    found.push_back({pid, stat[close + 2], stat.substr(stat.find('(') + 1, close - stat.find('(') - 1)});
            }
        }
        return found;
    }

private:
    fs::path answers_path() const { return m_folder / "answers"; }

    bool find_answer(std::string const& id, HostAnswer& answer) const
    {
        for (auto const& line : lines_of(read_text(answers_path()))) {
            auto document = json::Document::parse(line);
            if (document.is_error() || document->root().member("id")->raw() != id)
                continue;
            if (auto result = document->root().member("ok")) {
                answer.ok = true;
                answer.json = std::string(result->raw());
            } else {
                answer.error = document->root().member("err")->as_string();
            }
            return true;
        }
        return false;
    }

    fs::path m_folder;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_exit_code = -1;
    int m_last_id = 0;
};

} // namespace reeltwine::testing
