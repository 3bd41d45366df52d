#pragma once

#include <gtest/gtest.h>

#include "support/windows_api.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

// What the tests of the regular programs do differently under Wine, all in one place.
namespace reeltwine::test {

#ifdef _WIN32
inline constexpr bool on_windows = true;
// GetTempPathW reads TMP first.
inline constexpr char const* temp_folder_variable = "TMP";
#else
inline constexpr bool on_windows = false;
inline constexpr char const* temp_folder_variable = "TMPDIR";
#endif

// Sets an environment variable of the test process, or removes it given none.
inline void set_environment(char const* name, std::optional<std::string> const& value)
{
#ifdef _WIN32
    // The wide form reaches both the C run time's copy and the system's.
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    std::wstring wide_value;
    if (value) {
        int const size = ::MultiByteToWideChar(CP_UTF8, 0, value->data(), static_cast<int>(value->size()), nullptr, 0);
        wide_value.resize(static_cast<std::size_t>(size));
        ::MultiByteToWideChar(CP_UTF8, 0, value->data(), static_cast<int>(value->size()), wide_value.data(), size);
    }
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
#else
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
#endif
}

// Descriptors (Linux) or handles (Windows) open in this process.
inline std::size_t open_handle_count()
{
#ifdef _WIN32
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
#else
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
#endif
}

// Removes a folder and everything in it. Under Wine a helper of a child's console may hold
// the child's files a moment after the child ended: a few seconds are allowed for that.
inline std::error_code remove_folder(std::filesystem::path const& folder)
{
    std::error_code error;
    for (int attempt = 0; attempt < 100 && (std::filesystem::remove_all(folder, error), error); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return error;
}

} // namespace reeltwine::test

// Leaves out a case under Wine, saying why; the reasons below are the ones there are.
#define REELTWINE_SKIP_ON_WINDOWS(reason)                                                                          \
    do {                                                                                                           \
        if (::reeltwine::test::on_windows)                                                                         \
            GTEST_SKIP() << (reason);                                                                              \
    } while (false)

// Debian has no Windows ffmpeg, and under Wine a Linux program's piped output never arrives.
#define REELTWINE_SKIP_WITHOUT_REAL_FFMPEG()                                                                       \
    REELTWINE_SKIP_ON_WINDOWS("needs a real ffmpeg: Debian has no Windows ffmpeg, and Wine passes on no piped "    \
                              "output of a Linux program")

// The project's driver library feeds Linux's camera devices; the Windows tests have the
// test drivers only.
#define REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER()                                                                    \
    REELTWINE_SKIP_ON_WINDOWS("needs the project's driver library, which is built for Linux only")
