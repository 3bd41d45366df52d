/*
 * A gtest fixture that runs the built host program on given input lines, each test in a fresh
 * folder under the temporary directory named with a new UUID and removed at teardown. run writes
 * the lines to a file that becomes the host's standard input, puts --answers first so answers land
 * in a file of their own, and then collects the exit code, the answer lines and the standard error
 * text; by_id then indexes those answer lines by their id.
 */
#pragma once

#include "common/json_reader.h"
#include "common/uuid.h"
#include "host/host_runner.h"
#include "support/system_differences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace reeltwine::testing {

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
        m_folder = fs::temp_directory_path() / ("reeltwine-host-test-" + new_uuid_v4());
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        auto error = test::remove_folder(m_folder);
        EXPECT_FALSE(error) << error.message();
    }

    HostRun run(std::vector<std::string> const& lines, std::vector<std::string> extra_arguments = {})
    {
        auto input = m_folder / "input";
        auto answers = m_folder / "answers";
        auto errors = m_folder / "stderr";
        {
            std::ofstream file(input, std::ios::binary);
            for (auto const& line : lines)
                file << line << '\n';
        }
        extra_arguments.insert(extra_arguments.begin(), {"--answers", answers.string()});
        HostRun result;
        result.exit_code = run_host_program(extra_arguments, input, errors);
        std::ifstream answer_file(answers, std::ios::binary);
        for (std::string line; std::getline(answer_file, line);)
            result.answer_lines.push_back(line);
        std::ifstream error_file(errors, std::ios::binary);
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

} // namespace reeltwine::testing
