#include "platform/windows/runtime/command_line.h"

namespace reeltwine::runtime::detail {

namespace {

bool needs_quotes(std::wstring_view argument)
{
    return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

// Inside quotes a run of backslashes is literal unless a quote follows it: then each one
// of the run is doubled and the quote itself gets one more.
void append_argument(std::wstring& line, std::wstring_view argument)
{
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += character;
    }
    line.append(backslashes * 2, L'\\'); // before the closing quote
    line += L'"';
}

} // namespace

std::wstring command_line(std::wstring_view program, std::vector<std::wstring> const& arguments)
{
    // The program's name is read up to the next blank or between quotes, with no escapes;
    // a Windows file name never holds a quote.
    std::wstring line;
    if (needs_quotes(program))
        line.append(L"\"").append(program).append(L"\"");
    else
        line += program;
    for (auto const& argument : arguments) {
        line += L' ';
        append_argument(line, argument);
    }
    return line;
}

} // namespace reeltwine::runtime::detail
