#pragma once

#include "common/json_reader.h"
#include "stream_test_support.h"
#include "support/test_process.h"

#include <optional>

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
        fs::create_directories(tmp());
        std::vector<std::string> arguments{REELTWINE_HOST_PROGRAM, "--answers", answers_path().string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_process.emplace(test::TestProcessOptions{
            .arguments = std::move(arguments),
            .standard_output = m_folder / "host-stdout",
            .standard_error = m_folder / "host-stderr",
            .environment = {{test::temp_folder_variable, files::utf8_from_path(tmp())}},
        });
        EXPECT_TRUE(m_process->started());
    }

    ~HostDriver() { finish(); }

    // Ends the input and waits for the host to answer what is in flight and exit.
    int finish()
    {
        m_process->close_input();
        auto exit_code = m_process->wait_for(std::chrono::seconds(60));
        EXPECT_TRUE(exit_code.has_value()) << "the host did not exit";
        if (!exit_code)
            m_process->kill_and_wait();
        return exit_code.value_or(-1);
    }

    HostAnswer call(std::string const& command, std::string const& arguments = "{}")
    {
        auto id = std::to_string(++m_last_id);
        auto line = R"({"id":)" + id + R"(,"cmd":")" + command + R"(","args":)" + arguments + "}\n";
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(m_process->write(line));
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
    int pid() const { return m_process->pid(); }

    // The host's children, zombies included (Linux).
    std::vector<ChildInfo> children() const { return children_of(pid()); }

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
    std::optional<test::TestProcess> m_process;
    int m_last_id = 0;
};

} // namespace reeltwine::testing
