// A stand-in for Microsoft's web view loader, built as WebView2Loader.dll: the window
// layer loads it exactly as it loads the real one. It hands back an environment, a
// controller and a web view that do nothing but write each call the window makes, one line
// each, to the file named by REELTWINE_STAND_IN_RECORD. REELTWINE_STAND_IN_MODE makes it
// behave otherwise:
//   no-runtime   the factory fails at once as the real loader does without a runtime
//   sync         callbacks run inside the call instead of from the message loop later
//   twice        every callback runs twice
//   never        the environment never comes
// A handler it is given stays referenced for the process: a callback may run twice.
// Interfaces are filled through their C form: every method the window does not call
// answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <windows.h>

namespace {

std::string utf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::string environment_text(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

// Backslash, CR and LF escaped, so that a script is one line of the record.
std::string one_line(std::string_view text)
{
    std::string line;
    for (char character : text) {
        switch (character) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += character;
        }
    }
    return line;
}

void record(std::string const& line)
{
    std::string const path = environment_text("REELTWINE_STAND_IN_RECORD");
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

bool mode_is(char const* mode) { return environment_text("REELTWINE_STAND_IN_MODE") == mode; }

// Callbacks waiting for the message loop, by their timer's id (one thread: the window's).
std::map<UINT_PTR, std::function<void()>>& pending_callbacks()
{
    static std::map<UINT_PTR, std::function<void()>> pending;
    return pending;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD)
{
    ::KillTimer(nullptr, timer);
    auto found = pending_callbacks().find(timer);
    if (found == pending_callbacks().end())
        return;
    auto callback = std::move(found->second);
    pending_callbacks().erase(found);
    callback();
}

// Runs `callback` from the calling thread's message loop, as the real web view calls back,
// or at once in the "sync" mode.
void call_back(std::function<void()> callback)
{
    if (mode_is("sync")) {
        callback();
        return;
    }
    for (int times = mode_is("twice") ? 2 : 1; times > 0; --times) {
        UINT_PTR const timer = ::SetTimer(nullptr, 0, 0, &on_timer);
        if (timer != 0)
            pending_callbacks().emplace(timer, callback);
    }
}

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// One COM object of the stand-in: a C-form vtable whose slots all answer E_NOTIMPL until
// set, and one reference count.
template<typename Vtable>
struct Object {
    Vtable* lpVtbl;
    IID const* interface_id;
    std::atomic<ULONG> references{1};
};

template<typename Vtable>
Vtable* vtable_of_stubs()
{
    auto* table = new Vtable;
    auto** slots = reinterpret_cast<void**>(table);
    for (std::size_t index = 0; index < sizeof(Vtable) / sizeof(void*); ++index)
        slots[index] = reinterpret_cast<void*>(&not_implemented);
    return table;
}

template<typename Vtable>
HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID requested, void** out)
{
    auto* object = static_cast<Object<Vtable>*>(self);
    if (!IsEqualIID(requested, IID_IUnknown) && !IsEqualIID(requested, *object->interface_id)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++object->references;
    *out = self;
    return S_OK;
}

template<typename Vtable>
ULONG STDMETHODCALLTYPE add_reference(void* self)
{
    return ++static_cast<Object<Vtable>*>(self)->references;
}

template<typename Vtable>
ULONG STDMETHODCALLTYPE release(void* self)
{
    // Objects of the stand-in live as long as the process: the count only has to answer.
    ULONG left = --static_cast<Object<Vtable>*>(self)->references;
    return left;
}

template<typename Vtable>
Object<Vtable>* make_object(IID const& interface_id, std::function<void(Vtable&)> fill)
{
    Vtable* table = vtable_of_stubs<Vtable>();
    table->QueryInterface = reinterpret_cast<decltype(table->QueryInterface)>(&query_interface<Vtable>);
    table->AddRef = reinterpret_cast<decltype(table->AddRef)>(&add_reference<Vtable>);
    table->Release = reinterpret_cast<decltype(table->Release)>(&release<Vtable>);
    fill(*table);
    return new Object<Vtable>{table, &interface_id};
}

// The web view.

HRESULT STDMETHODCALLTYPE add_script(ICoreWebView2*, LPCWSTR script,
                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    record("script " + one_line(utf8(script ? script : L"")));
    if (handler) {
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_AddRef(handler);
        call_back([handler] {
            ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Invoke(handler, S_OK, L"script");
        });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2*, LPCWSTR address)
{
    record("navigate " + utf8(address ? address : L""));
    return S_OK;
}

ICoreWebView2* web_view()
{
    static auto* view = make_object<ICoreWebView2Vtbl>(IID_ICoreWebView2, [](ICoreWebView2Vtbl& table) {
        table.AddScriptToExecuteOnDocumentCreated = &add_script;
        table.Navigate = &navigate;
    });
    return reinterpret_cast<ICoreWebView2*>(view);
}

// The controller.

HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller*, RECT bounds)
{
    record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_web_view(ICoreWebView2Controller*, ICoreWebView2** out)
{
    *out = web_view();
    ICoreWebView2_AddRef(*out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller*)
{
    record("close");
    return S_OK;
}

ICoreWebView2Controller* controller()
{
    static auto* object = make_object<ICoreWebView2ControllerVtbl>(IID_ICoreWebView2Controller,
                                                                    [](ICoreWebView2ControllerVtbl& table) {
                                                                        table.put_Bounds = &put_bounds;
                                                                        table.get_CoreWebView2 = &get_web_view;
                                                                        table.Close = &close_controller;
                                                                    });
    return reinterpret_cast<ICoreWebView2Controller*>(object);
}

// The environment.

HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment*, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    record(std::string("controller ") + (::IsWindow(parent) ? "window" : "no window"));
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_AddRef(handler);
    call_back([handler] {
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(handler, S_OK, controller());
    });
    return S_OK;
}

ICoreWebView2Environment* environment()
{
    static auto* object = make_object<ICoreWebView2EnvironmentVtbl>(
        IID_ICoreWebView2Environment,
        [](ICoreWebView2EnvironmentVtbl& table) { table.CreateCoreWebView2Controller = &create_controller; });
    return reinterpret_cast<ICoreWebView2Environment*>(object);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    record("environment " + utf8(user_data_folder ? user_data_folder : L"(none)"));
    if (mode_is("no-runtime"))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (mode_is("never"))
        return S_OK;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
    call_back([handler] {
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(handler, S_OK, environment());
    });
    return S_OK;
}
