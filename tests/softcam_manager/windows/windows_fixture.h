#pragma once

#include "platform/executable_path.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <windows.h>

namespace reeltwine::testing {

// The test program's own folder, where the build puts the test DLLs and programs.
inline std::filesystem::path program_folder()
{
    auto path = platform::executable_path();
    if (path.is_error())
        throw std::runtime_error(path.error().message);
    return path->parent_path();
}

// The driver tests' name for a scratch folder of their own.
using TempFolder = test::ScratchFolder;

inline void write_bytes(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `program` with `arguments` (already quoted as needed) without a window and waits.
inline DWORD run_and_wait(std::filesystem::path const& program, std::wstring const& arguments)
{
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process))
        throw std::runtime_error("could not start " + program.string());
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

inline std::filesystem::path system_regsvr32()
{
    wchar_t folder[MAX_PATH + 1];
    UINT const length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    return std::filesystem::path(std::wstring(folder, length)) / L"regsvr32.exe";
}

} // namespace reeltwine::testing
