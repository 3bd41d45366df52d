/*
 * Implements the record file on Windows. create opens the file for writing, truncating any
 * existing one, and stores its handle as an integer that the destructor closes. write joins the
 * given pieces and writes them in a loop, so each frame lands as one contiguous run. The helpers
 * read environment paths as wide strings and turn the performance counter into nanoseconds.
 */
#include "record_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace reeltwine::softcam {

std::unique_ptr<RecordFile> RecordFile::create(std::filesystem::path const& path)
{
    // Shared for reading: tests read a record while the camera still writes it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::unique_ptr<RecordFile>(new RecordFile(reinterpret_cast<std::intptr_t>(handle)));
}

RecordFile::~RecordFile()
{
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool RecordFile::write(std::span<std::span<std::uint8_t const> const> pieces)
{
    // The system has no gathering write for ordinary files: one buffer, one write.
    std::vector<std::uint8_t> joined;
    for (auto piece : pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    std::span<std::uint8_t const> left(joined);
    while (!left.empty()) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB; the loop then moves on
        // by the count actually written.
        auto const chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), 1u << 30));
        if (!::WriteFile(reinterpret_cast<HANDLE>(m_handle), left.data(), chunk, &written, nullptr))
            return false;
        left = left.subspan(written);
    }
    return true;
}

std::optional<std::filesystem::path> path_from_environment(char const* name)
{
    std::wstring wide_name(name, name + std::strlen(name)); // the names are ASCII
    DWORD const size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // The first call answers the size needed including the terminating null, so 0 means unset and
    // 1 means empty.
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call answers the count without the null, so the resize drops the trailing null.
    value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
    if (value.empty())
        return std::nullopt;
    return std::filesystem::path(std::move(value));
}

std::uint64_t monotonic_nanoseconds()
{
    LARGE_INTEGER count, frequency;
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    auto const ticks = static_cast<std::uint64_t>(count.QuadPart), rate = static_cast<std::uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart, so the full tick count is never multiplied
    // by 10^9. At 10,000,000 ticks a second, 25,000,003 ticks give 2 x 10^9 + 5,000,003 x 10^9 /
    // 10^7 = 2,500,000,300 ns.
    return ticks / rate * 1'000'000'000u + ticks % rate * 1'000'000'000u / rate;
}

} // namespace reeltwine::softcam
