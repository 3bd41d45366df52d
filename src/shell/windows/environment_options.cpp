/*
 * Implements, in-process, the COM objects the web view runtime reads its environment options from.
 * EnvironmentOptions holds plain values that the runtime reads back through getters, and
 * SchemeRegistration describes one custom scheme. Both build on ComObject, so each starts with one
 * reference held by its creator. Strings and arrays leave through hand_out as fresh CoTaskMemAlloc
 * copies that the receiver frees. app_environment_options builds the options with the target
 * version preset and one registration: the app's scheme with the app's origin allowed, marked
 * secure and with an authority.
 */
#include "shell/windows/environment_options.h"

#include "platform/windows/common/wide_text.h"
#include "shell/bridge/page_scripts.h"
#include "shell/windows/com_object.h"

#include <string>
#include <vector>

namespace reeltwine::windows_shell {

namespace {

// The runtime version the SDK in use was written against: the runtime asks for it.
constexpr wchar_t const* target_browser_version = L"156.0.4314.35";

// A copy the caller frees with CoTaskMemFree, as the SDK hands strings out.
HRESULT hand_out(std::wstring const& text, LPWSTR* out)
{
    if (!out)
        return E_POINTER;
    // Room for the text plus its terminating null. For example, 5 characters take (5 + 1) * 2 = 12
    // bytes.
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Same out-pointer check as for text, so a null out yields E_POINTER rather than a write through
// null.
HRESULT hand_out(BOOL value, BOOL* out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    SchemeRegistration(std::wstring name, std::vector<std::wstring> allowed_origins)
        : ComObject({IID_ICoreWebView2CustomSchemeRegistration}), m_name(std::move(name)),
          m_allowed_origins(std::move(allowed_origins))
    {
    }

    // Each get hands out a new copy of the stored name, so the runtime may free it independently
    // of this object.
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return hand_out(m_name, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return hand_out(m_secure, secure); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override
    {
        m_secure = secure;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override
    {
        if (!count || !origins)
            return E_POINTER;
        *count = 0;
        *origins = nullptr;
        // An empty list is handed out as a zero count and a null pointer, with nothing allocated.
        if (m_allowed_origins.empty())
            return S_OK;
        auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(m_allowed_origins.size() * sizeof(LPWSTR)));
        if (!list)
            return E_OUTOFMEMORY;
        for (std::size_t index = 0; index < m_allowed_origins.size(); ++index) {
            // On a failed copy, the strings made so far and the array itself are freed, so the
            // caller receives nothing to free.
            if (FAILED(hand_out(m_allowed_origins[index], &list[index]))) {
                for (std::size_t made = 0; made < index; ++made)
                    ::CoTaskMemFree(list[made]);
                ::CoTaskMemFree(list);
                return E_OUTOFMEMORY;
            }
        }
        *count = static_cast<UINT32>(m_allowed_origins.size());
        *origins = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override
    {
        // A zero count with a null array is accepted and clears the list.
        if (count > 0 && !origins)
            return E_POINTER;
        // Each LPCWSTR is copied into an owned std::wstring, so the caller's strings need not
        // outlive the call.
        m_allowed_origins.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has_authority) override
    {
        return hand_out(m_has_authority, has_authority);
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has_authority) override
    {
        m_has_authority = has_authority;
        return S_OK;
    }

private:
    // Private destructor: the object is deleted only by its last Release, through ComObject's
    // virtual destructor.
    ~SchemeRegistration() = default;

    std::wstring m_name;
    std::vector<std::wstring> m_allowed_origins;
    BOOL m_secure = FALSE;
    BOOL m_has_authority = FALSE;
};

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    EnvironmentOptions() : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return hand_out(m_arguments, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override
    {
        // A null string is stored as empty, so a later get hands out an empty string rather than
        // failing.
        m_arguments = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override
    {
        m_language = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return hand_out(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override
    {
        m_target_version = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        return hand_out(m_single_sign_on, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override
    {
        m_single_sign_on = allow;
        return S_OK;
    }

    // The caller releases each registration and frees the list with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** registrations) override
    {
        if (!count || !registrations)
            return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        if (m_schemes.empty())
            return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(m_schemes.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list)
            return E_OUTOFMEMORY;
        for (std::size_t index = 0; index < m_schemes.size(); ++index) {
            // Each entry gets an extra reference for the caller, while this object keeps its own
            // through m_schemes.
            list[index] = m_schemes[index].get();
            list[index]->AddRef();
        }
        *count = static_cast<UINT32>(m_schemes.size());
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** registrations) override
    {
        if (count > 0 && !registrations)
            return E_POINTER;
        // The new list is built aside and moved in only when every entry is non-null, so a null
        // entry leaves the previous registrations in place.
        std::vector<platform::ComPointer<ICoreWebView2CustomSchemeRegistration>> schemes(count);
        for (UINT32 index = 0; index < count; ++index) {
            if (!registrations[index])
                return E_INVALIDARG;
            // The caller's pointer is borrowed, so a reference is added before the ComPointer
            // takes it over.
            registrations[index]->AddRef();
            *schemes[index].out() = registrations[index];
        }
        m_schemes = std::move(schemes);
        return S_OK;
    }

private:
    // As with SchemeRegistration, only the last Release may delete the options object.
    ~EnvironmentOptions() = default;

    std::wstring m_arguments;
    std::wstring m_language;
    // Preset so the runtime reads the target version without the caller having to set it.
    std::wstring m_target_version = target_browser_version;
    BOOL m_single_sign_on = FALSE;
    std::vector<platform::ComPointer<ICoreWebView2CustomSchemeRegistration>> m_schemes;
};

} // namespace

platform::ComPointer<ICoreWebView2EnvironmentOptions> app_environment_options()
{
    platform::ComPointer<ICoreWebView2EnvironmentOptions> options;
    // The new object's first reference goes straight into options, which owns it from here on.
    auto* made = new EnvironmentOptions();
    *options.out() = static_cast<ICoreWebView2EnvironmentOptions*>(made);

    // The page's own origin: its fetches of call bodies on the scheme are same-origin.
    platform::ComPointer<ICoreWebView2CustomSchemeRegistration> app_scheme;
    *app_scheme.out() = new SchemeRegistration(wide_from_utf8(bridge::app_scheme), {wide_from_utf8(bridge::app_origin)});
    app_scheme->put_TreatAsSecure(TRUE);
    app_scheme->put_HasAuthorityComponent(TRUE);
    // SetCustomSchemeRegistrations adds its own reference to the entry, so app_scheme's reference
    // can be released when it leaves scope.
    ICoreWebView2CustomSchemeRegistration* schemes[] = {app_scheme.get()};
    // The cast reaches the ICoreWebView2EnvironmentOptions4 base, where the scheme setter lives.
    // With one non-null entry, the setter can only return S_OK.
    static_cast<ICoreWebView2EnvironmentOptions4*>(made)->SetCustomSchemeRegistrations(1, schemes);
    return options;
}

} // namespace reeltwine::windows_shell
