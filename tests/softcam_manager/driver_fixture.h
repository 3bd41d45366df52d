/*
 * Shared helpers for the driver tests. StdoutCapture redirects descriptor 1 into a temporary file
 * and returns what was written there as lines. read_text and write_text read and write whole files
 * in binary mode. write_registration_tool writes a shell script, and registration_log reads the
 * script's log. Each time the script runs, it appends its arguments as one line to register.log in
 * the folder it was written to, so registration_log shows how often the script ran and with which
 * arguments.
 */
#pragma once

#include "softcam_manager/softcam_manager.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace reeltwine::testing {

// The driver tests' name for a scratch folder of their own.
using TempFolder = test::ScratchFolder;

// Everything written to standard output (descriptor 1) while it lives, as lines.
class StdoutCapture {
public:
    // m_file is initialised before m_saved, in declaration order. stdout is flushed before
    // descriptor 1 is switched, so text printed earlier still reaches the real output.
    StdoutCapture() : m_file(std::tmpfile()), m_saved(::dup(STDOUT_FILENO))
    {
        ::fflush(stdout);
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(StdoutCapture const&) = delete;
    StdoutCapture& operator=(StdoutCapture const&) = delete;

    // The first call ends the capture, so anything printed afterwards is not returned. getline
    // drops each newline but keeps a final line that has no newline.
    std::vector<std::string> lines()
    {
        finish();
        std::vector<std::string> lines;
        std::istringstream text(m_text);
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

private:
    // Runs only once: m_saved becomes -1 after descriptor 1 is restored, so later calls from
    // lines() or the destructor return at once. The temporary file is rewound and read in
    // 4096-byte blocks before it is closed.
    void finish()
    {
        if (m_saved < 0)
            return;
        ::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            m_text.append(buffer, count);
        std::fclose(m_file);
    }

    std::FILE* m_file;
    int m_saved;
    std::string m_text;
};

inline std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string; registration_log relies on this when the
    // tool never ran.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    // Any existing file is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

// A stand-in registration tool: logs its arguments, writes `error_output` to standard
// error and exits with `exit_code`.
inline std::filesystem::path write_registration_tool(std::filesystem::path const& folder, int exit_code,
                                                     std::string const& error_output = "")
{
    auto tool = folder / "register-tool";
    // The log path is single-quoted inside the script. error_output becomes printf's format
    // string, so a backslash escape such as \377 is turned into a byte by the shell's printf.
    write_text(tool, "#!/bin/sh\n"
                     "printf '%s\\n' \"$*\" >> '" + (folder / "register.log").string() + "'\n"
                     "printf '" + error_output + "' >&2\n"
                     "exit " + std::to_string(exit_code) + "\n");
    // owner_all replaces the mode with read, write and execute for the owner only, which is enough
    // for the script to run.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    return tool;
}

inline std::vector<std::string> registration_log(std::filesystem::path const& folder)
{
    std::vector<std::string> lines;
    std::istringstream text(read_text(folder / "register.log"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

} // namespace reeltwine::testing
