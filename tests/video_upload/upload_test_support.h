#pragma once

#include "common/json_reader.h"
#include "common/uuid.h"
#include "platform/files.h"
#include "support/system_differences.h"
#include "support/command_calls.h"
#include "support/json_text.h"
#include "support/run_task.h"
#include "video_processor/video_processor.h"
#include "video_upload/upload_sessions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace reeltwine::testing {

// Each test gets its own temporary folder as the system's temporary folder, checks that it is left empty unless
// told otherwise, and leaves no loaded video behind for the next test in the process.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("reeltwine-upload-" + new_uuid_v4());
        ASSERT_TRUE(std::filesystem::create_directory(m_folder));
        char const* previous = std::getenv(test::temp_folder_variable);
        m_previous_tmpdir = previous ? std::optional<std::string>(previous) : std::nullopt;
        test::set_environment(test::temp_folder_variable, files::utf8_from_path(m_folder));
        m_inputs = m_folder / "inputs";
        std::filesystem::create_directory(m_inputs);
    }

    void TearDown() override
    {
        run_task([]() -> runtime::Task<void> {
            auto processor = co_await video_processor().lock();
            processor->video_info.reset();
            processor->video_path.reset();
            *co_await processor->status->write() = VideoStreamStatus{};
        }());
        std::filesystem::remove_all(m_inputs);
        if (m_expect_empty_folder) {
            EXPECT_EQ(files_in_temp_folder(), std::vector<std::filesystem::path>{});
        }
        // Sessions kept on purpose go with their test: on Windows an open file keeps its
        // folder from being removed.
        {
            std::lock_guard lock(upload_sessions().mutex);
            upload_sessions().sessions.clear();
        }
        std::filesystem::remove_all(m_folder);
        test::set_environment(test::temp_folder_variable, m_previous_tmpdir);
    }

    std::filesystem::path const& temp_folder() const { return m_folder; }

    // Files the code under test left in the temporary folder (the inputs folder aside).
    std::vector<std::filesystem::path> files_in_temp_folder() const
    {
        std::vector<std::filesystem::path> files;
        for (auto const& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path() != m_inputs)
                files.push_back(entry.path());
        }
        return files;
    }

    // A test that keeps sessions on purpose says so.
    void allow_leftover_files() { m_expect_empty_folder = false; }

    // A file of `size` bytes in the inputs folder; large ones are sparse, so they cost nothing.
    std::filesystem::path input_file(std::string const& name, std::uint64_t size) const
    {
        auto path = m_inputs / files::path_from_utf8(name);
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, size);
        return path;
    }

    std::filesystem::path input_file(std::string const& name, std::vector<std::uint8_t> const& bytes) const
    {
        auto path = m_inputs / files::path_from_utf8(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A tiny clip made by the real ffmpeg: `arguments` go between the inputs and the output.
    // Its callers skip under Wine (REELTWINE_SKIP_WITHOUT_REAL_FFMPEG).
    std::filesystem::path ffmpeg_clip(std::string const& name, std::string const& arguments) const
    {
        auto path = m_inputs / name;
        std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    std::filesystem::path const& inputs() const { return m_inputs; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_inputs;
    std::optional<std::string> m_previous_tmpdir;
    bool m_expect_empty_folder = true;
};

// The whole file as bytes.
inline std::vector<std::uint8_t> file_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A JSON array of numbers, as the page sends bytes.
inline std::string json_byte_array(std::vector<std::uint8_t> const& bytes)
{
    std::string text = "[";
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index > 0)
            text += ',';
        text += std::to_string(bytes[index]);
    }
    return text + "]";
}

// The successful answer as a JSON document.
inline json::Document answer_document(Answer const& answer)
{
    EXPECT_TRUE(answer.succeeded()) << answer.json;
    auto document = json::Document::parse(answer.json);
    EXPECT_TRUE(document.has_value()) << answer.json;
    return document.release_value();
}

inline std::string text_member(json::Document const& document, std::string_view key)
{
    auto value = document.root().member(key);
    EXPECT_TRUE(value.has_value()) << key;
    return value && value->kind() == json::Kind::String ? value->as_string() : "<not a string>";
}

inline std::uint64_t unsigned_member(json::Document const& document, std::string_view key)
{
    auto value = document.root().member(key);
    EXPECT_TRUE(value.has_value() && value->kind() == json::Kind::Unsigned) << key;
    return value ? value->as_unsigned() : 0;
}

inline double float_member(json::Document const& document, std::string_view key)
{
    auto value = document.root().member(key);
    EXPECT_TRUE(value.has_value()) << key;
    return value ? value->as_float() : -1;
}

inline std::string raw_member(json::Document const& document, std::string_view key)
{
    auto value = document.root().member(key);
    return value ? std::string(value->raw()) : "<absent>";
}

// Standard output of `work`, split into lines.
template <class Work>
std::vector<std::string> printed_lines(Work work)
{
    ::testing::internal::CaptureStdout();
    work();
    std::string text = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace reeltwine::testing
