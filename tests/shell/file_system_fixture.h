/*
 * Shared helpers and a gtest fixture for the file-system plugin tests. text_of reads a file's raw
 * bytes, and make_folder_link makes a folder link; under Wine it falls back to running the Linux
 * ln on the Unix names Wine reports. FileSystemPlugin makes an application folder,
 * base/data/com.reeltwine.app, as the scope's only root, with secret.txt in base outside the scope
 * so tests can check it is left alone. run and run_on build JSON arguments and pass them with the
 * current scope to fs_plugin::run_command. error_text takes the message out of a failed answer.
 */
#pragma once

#include "common/json_reader.h"
#include "platform/files.h"
#include "shell/plugins/file_system.h"
#include "support/json_text.h"
#include "support/scratch_folder.h"
#include "support/system_differences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace reeltwine::test {

inline std::string text_of(std::filesystem::path const& path)
{
    // Opened in binary so line endings come back exactly as written. A file that cannot be opened
    // reads as an empty string.
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A link to a folder. Wine makes no links of its own (neither symbolic links nor
// junctions): there a Linux program makes one, which Wine shows as a reparse point.
inline void make_folder_link(std::filesystem::path const& target, std::filesystem::path const& link)
{
    std::error_code error;
    // The error_code form reports failure instead of throwing, so the Windows branch below can try
    // another way.
    std::filesystem::create_directory_symlink(target, link, error);
#ifdef _WIN32
    if (!error)
        return;
    using UnixName = char*(CDECL*)(wchar_t const*);
    // Looked up at run time. Where kernel32 has no such export, the assert fails and reports the
    // first link error.
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    ASSERT_NE(unix_name, nullptr) << "cannot make a link: " << error.message();
    auto unix_text = [&](std::filesystem::path const& path) {
        // The name is copied into a std::string before the buffer is freed on the process heap. A
        // null result becomes empty text.
        char* name = unix_name(path.c_str());
        std::string text = name ? name : "";
        ::HeapFree(::GetProcessHeap(), 0, name);
        return text;
    };
    // Both Unix paths are quoted for the shell-style command line. path_from_utf8 turns the text
    // into the wide form CreateProcessW takes.
    auto command = files::path_from_utf8("/bin/ln -s \"" + unix_text(target) + "\" \"" + unix_text(link) + "\"").native();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command-line buffer, so it gets the mutable data() of a
    // local string, not a literal.
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Wine tells nothing of a Linux program's end: wait for the link itself.
    for (int waited = 0; waited < 200 && ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        ::Sleep(50);
    // The first failure is cleared, so the checks below judge only whether the link now exists.
    // The wait above polls up to 200 times at 50 ms, about ten seconds.
    error.clear();
#endif
    ASSERT_FALSE(error) << error.message();
    // symlink_status sees a link even when it dangles. exists covers a reparse point that is not
    // reported as a symlink.
    ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)) ||
                std::filesystem::exists(link));
}

// An application folder inside a fresh scratch folder, with a secret beside it.
class FileSystemPlugin : public ::testing::Test {
protected:
    // m_scratch is a member, so each test's fixture object has its own scratch folder and tests do
    // not see each other's files.
    void SetUp() override
    {
        root = base() / "data" / "com.reeltwine.app";
        std::filesystem::create_directories(root);
        std::ofstream(base() / "secret.txt") << "top secret";
        scope.roots = {root};
    }

    std::filesystem::path const& base() const { return m_scratch.path(); }

    Answer run(std::string_view command, std::string const& arguments)
    {
        return fs_plugin::run_command(command, JsonArguments{arguments}, scope);
    }
    // more is appended inside the JSON object after the path, so it must begin with a comma.
    Answer run_on(std::string_view command, std::string const& path, std::string const& more = "")
    {
        return run(command, "{\"path\":" + testing::json_text(path) + more + "}");
    }
    Answer run_on(std::string_view command, std::filesystem::path const& path, std::string const& more = "")
    {
        return run_on(command, files::utf8_from_path(path), more);
    }
    static std::string error_text(Answer const& answer)
    {
        // Also fails the test if the answer succeeded. The error is a JSON string whose text is
        // returned; an answer that does not parse is returned raw.
        EXPECT_FALSE(answer.succeeded()) << answer.json;
        auto document = json::Document::parse(answer.json);
        return document.has_value() ? document->root().as_string() : answer.json;
    }
    static std::string text(std::filesystem::path const& path) { return files::utf8_from_path(path); }

    std::filesystem::path root;
    fs_plugin::Scope scope;

private:
    ScratchFolder m_scratch{"reeltwine-fs"};
};

} // namespace reeltwine::test
