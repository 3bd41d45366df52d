// Stands in for regsvr32: writes its arguments as UTF-8, then a byte that is not UTF-8, to
// standard error and exits with the number its own file name ends in before ".exe"
// (register_exit_3.exe exits 3).
#include <cstdlib>
#include <string>
#include <windows.h>
#include <shellapi.h>

namespace {

std::string utf8(wchar_t const* wide)
{
    int const size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the NUL
    return text;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string const self = utf8(arguments[0]);
    auto const dot = self.rfind('.');
    auto const underscore = self.rfind('_');
    int const code = underscore == std::string::npos ? 0 : std::atoi(self.substr(underscore + 1, dot - underscore - 1).c_str());
    std::string text = "stand-in registration of";
    for (int index = 1; index < count; ++index)
        text += " [" + utf8(arguments[index]) + "]";
    text += " \xe9 \xc3\xa9\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return code;
}
