#include "shell/windows/desktop.h"

#include "platform/files.h"
#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"

#include "common/os_error.h"

#include <memory>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace reeltwine::windows_shell {

namespace {

struct ItemListRelease {
    void operator()(ITEMIDLIST* list) const { ::ILFree(list); }
};

// COM for the shell's calls on this thread (a pool thread), ended with the call.
class ComOnThisThread {
public:
    ComOnThisThread() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComOnThisThread()
    {
        if (SUCCEEDED(m_result))
            ::CoUninitialize();
    }
    ComOnThisThread(ComOnThisThread const&) = delete;
    ComOnThisThread& operator=(ComOnThisThread const&) = delete;

private:
    HRESULT m_result;
};

} // namespace

Result<void> open_with_default_application(std::string const& url)
{
    ComOnThisThread com;
    auto const wide = wide_from_utf8(url);
    // Values up to 32 are failures; the system's code is in the last error.
    auto const started = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (started <= 32)
        return Error{"cannot open " + url + ": " + os_error_text(static_cast<int>(::GetLastError()))};
    return {};
}

Result<void> reveal_in_file_manager(std::filesystem::path const& path)
{
    ComOnThisThread com;
    // The path's own UTF-16 throughout: no ANSI code page on the way.
    std::unique_ptr<ITEMIDLIST, ItemListRelease> item(::ILCreateFromPathW(path.c_str()));
    if (!item)
        return Error{"cannot reveal \"" + files::utf8_from_path(path) + "\": not a path the shell knows"};
    HRESULT const shown = ::SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
    if (FAILED(shown))
        return Error{"cannot reveal \"" + files::utf8_from_path(path) + "\": " + platform::hresult_text(shown)};
    return {};
}

} // namespace reeltwine::windows_shell
