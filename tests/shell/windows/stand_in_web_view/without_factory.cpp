// A DLL named WebView2Loader.dll that lacks the environment factory: a wrong or broken loader.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR*)
{
    return E_NOTIMPL;
}
