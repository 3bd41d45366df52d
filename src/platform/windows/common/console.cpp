#include "platform/console.h"

#include "platform/windows/common/wide_text.h"

#include <algorithm>
#include <memory>
#include <windows.h>
#include <shellapi.h>

namespace reeltwine::console {

namespace {

struct LocalMemoryRelease {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

} // namespace

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    std::unique_ptr<wchar_t*, LocalMemoryRelease> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> texts;
    for (int index = 1; wide && index < count; ++index)
        texts.push_back(utf8_from_wide(wide.get()[index]));
    return texts;
}

std::size_t read_standard_input(std::span<char> buffer)
{
    // ReadFile on the handle itself: the C run time's text mode would end the input at a
    // 0x1A byte and drop the lines after it.
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return 0;
    auto const size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(input, buffer.data(), size, &got, nullptr))
        return 0; // a closed pipe says ERROR_BROKEN_PIPE: the end
    return got;
}

} // namespace reeltwine::console
