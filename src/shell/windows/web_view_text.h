#pragma once

#include "platform/windows/common/wide_text.h"

#include <string>
#include <string_view>
#include <windows.h>
#include <objbase.h>

namespace reeltwine::windows_shell {

// A string the web view hands out through an out-parameter, freed as the SDK asks.
class WebViewText {
public:
    WebViewText() = default;
    WebViewText(WebViewText const&) = delete;
    WebViewText& operator=(WebViewText const&) = delete;
    ~WebViewText() { ::CoTaskMemFree(m_text); }

    LPWSTR* out() { return &m_text; }
    bool empty() const { return !m_text; }
    std::wstring_view view() const { return m_text ? std::wstring_view(m_text) : std::wstring_view(); }
    std::size_t length() const { return view().size(); }
    std::string utf8() const { return m_text ? utf8_from_wide(m_text) : std::string(); }

private:
    LPWSTR m_text = nullptr;
};

} // namespace reeltwine::windows_shell
