// A stand-in camera filter: registering it files a video input device the way DirectShow's
// filter mapper does, under HKEY_CLASSES_ROOT\CLSID\{video input category}\Instance. The
// instance is the DLL's own file name, so copies under two names register two devices. Its
// FriendlyName is not ASCII; a copy whose name starts with "unnamed" files an empty one.
#include <string>
#include <windows.h>
#include <olectl.h>

namespace {

HMODULE this_module = nullptr;

std::wstring const instance_folder = L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\";

std::wstring own_file_name()
{
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(this_module, path, MAX_PATH);
    std::wstring name(path, length);
    return name.substr(name.find_last_of(L"\\/") + 1);
}

std::wstring instance_key() { return instance_folder + L"ReelTwine test " + own_file_name(); }

bool set_text(HKEY key, wchar_t const* name, std::wstring const& value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        this_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, instance_key().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    bool const unnamed = own_file_name().rfind(L"unnamed", 0) == 0;
    bool const written = set_text(key, L"FriendlyName", unnamed ? L"" : L"Caméra de test ✓ 相机") &&
                         set_text(key, L"CLSID", L"{5C2CD55C-92AD-4999-8666-912BD3E70000}");
    RegCloseKey(key);
    return written ? S_OK : SELFREG_E_CLASS;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer()
{
    LSTATUS const status = RegDeleteTreeW(HKEY_CLASSES_ROOT, instance_key().c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
