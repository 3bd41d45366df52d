#pragma once

#include "common/result.h"

#include <WebView2.h>

namespace reeltwine::windows_shell {

inline constexpr wchar_t const* loader_library_name = L"WebView2Loader.dll";
inline constexpr char const* create_environment_export = "CreateCoreWebView2EnvironmentWithOptions";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                  ICoreWebView2EnvironmentOptions* options,
                                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Loads Microsoft's web view loader from the executable's own folder (never from the
// search path) and finds its environment factory by name. The error text carries the
// system loader's own description.
Result<CreateEnvironment> load_web_view_loader();

} // namespace reeltwine::windows_shell
