// A stand-in for Microsoft's web view loader, built as WebView2Loader.dll: the window
// layer loads it exactly as it loads the real one. It hands back an environment, a
// controller and a web view that do nothing but write each call the window makes, one line
// each, to the file named by REELTWINE_STAND_IN_RECORD. REELTWINE_STAND_IN_MODE makes it
// behave otherwise:
//   no-runtime   the factory fails at once as the real loader does without a runtime
//   sync         callbacks run inside the call instead of from the message loop later
//   twice        every callback runs twice
//   never        the environment never comes
// Once the window has its web view, the stand-in raises what a test appends, one line
// each, to the file named by REELTWINE_STAND_IN_EVENTS, as the real web view would:
//   request ADDRESS                 a resource request; the record gets "answer ADDRESS
//                                   STATUS HEADERS HEX-BODY", "unanswered ADDRESS" or, when
//                                   no filter takes it, "unfiltered ADDRESS"; an answer
//                                   deferred is recorded when its deferral completes
//   post-request ADDRESS HEADERS HEX-BODY
//                                   the same for a POST with a body; HEADERS are
//                                   "Name:value" joined with "|", or "-" for none
//   message top|frame SOURCE TEXT   a web message (TEXT escaped as the record's lines are)
//                                   from the top-level document or from a frame; frames
//                                   raise only their own events ("unheard" when nobody
//                                   listens to them)
//   json-message SOURCE JSON        a top-level web message that is not a string
//   long-message SOURCE LENGTH TEXT a top-level web message of LENGTH characters: TEXT,
//                                   then "x" up to the length
//   source ADDRESS                  the top-level document is now at ADDRESS
//   document                        a document is created: "document N scripts"
//   download NAME                   a download starts, NAME the web view's own choice of
//                                   its path; the record gets "download-path PATH" with the
//                                   path the window chose, or "download-cancelled"
// Messages the window posts to the page are recorded as "post TEXT". The environment's
// options are recorded as "scheme NAME secure 0|1 authority 0|1 origins A,B" for each
// custom scheme registered, and "options version VERSION".
// A handler it is given stays referenced for the process: a callback may run twice.
// Interfaces are filled through their C form: every method the window does not call
// answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>
#include <windows.h>
#include <shlwapi.h>

namespace {

// Measures first with a null buffer, then converts into a string of exactly that size; an empty
// view returns at once because a zero length is not accepted by the size call.
std::string utf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// An unset variable reads as empty, which every caller treats as off: no record file, no events
// file, the default mode.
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

// The file is opened, appended in binary and closed for each line, so lines land in call order,
// end in a bare LF, and a test can read the record at any moment; with no path set nothing is
// written.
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

// Read from the environment on every call, so a test may change the mode between calls.
bool mode_is(char const* mode) { return environment_text("REELTWINE_STAND_IN_MODE") == mode; }

// Callbacks waiting for the message loop, by their timer's id (one thread: the window's).
std::map<UINT_PTR, std::function<void()>>& pending_callbacks()
{
    static std::map<UINT_PTR, std::function<void()>> pending;
    return pending;
}

// The timer is killed first so the zero-delay timer fires only once; the callback is moved out and
// erased before it runs, so a callback that schedules another only adds a new entry; an unknown id
// does nothing.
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
    // A zero-delay timer with no window posts WM_TIMER to this thread, and the window's message
    // loop dispatches it to on_timer. In twice mode the same callback is copied into two timers
    // and runs on two loop turns. If SetTimer fails, that run is dropped.
    for (int times = mode_is("twice") ? 2 : 1; times > 0; --times) {
        UINT_PTR const timer = ::SetTimer(nullptr, 0, 0, &on_timer);
        if (timer != 0)
            pending_callbacks().emplace(timer, callback);
    }
}

// Filler for every vtable slot that is not set explicitly.
HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// One COM object of the stand-in: a C-form vtable whose slots all answer E_NOTIMPL until
// set, and one reference count.
template<typename Vtable, typename Extra = std::monostate>
struct Object {
    // Must stay the first member: the Object's address is handed out as the interface pointer, and
    // C callers reach methods through its first word.
    Vtable* lpVtbl;
    // Points at a static IID constant; this IID and IUnknown are the ones always answered.
    IID const* interface_id;
    // Starts at 1 for the reference the creator hands out.
    std::atomic<ULONG> references{1};
    Extra extra;
    // Older interfaces this one extends, answered by the same object.
    std::vector<IID const*> extended{};
};

// Treats the vtable as an array of pointers, which holds because a C-form vtable holds only
// function pointers; a table of N slots gets N stubs.
template<typename Vtable>
Vtable* vtable_of_stubs()
{
    auto* table = new Vtable;
    auto** slots = reinterpret_cast<void**>(table);
    for (std::size_t index = 0; index < sizeof(Vtable) / sizeof(void*); ++index)
        slots[index] = reinterpret_cast<void*>(&not_implemented);
    return table;
}

// IUnknown, the object's own IID and any listed extended IID all return the same pointer with one
// more reference; anything else sets a null out and returns E_NOINTERFACE.
template<typename Vtable, typename Extra>
HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID requested, void** out)
{
    auto* object = static_cast<Object<Vtable, Extra>*>(self);
    bool answers = IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, *object->interface_id);
    for (IID const* extended : object->extended)
        answers = answers || IsEqualIID(requested, *extended);
    if (!answers) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++object->references;
    *out = self;
    return S_OK;
}

template<typename Vtable, typename Extra>
ULONG STDMETHODCALLTYPE add_reference(void* self)
{
    return ++static_cast<Object<Vtable, Extra>*>(self)->references;
}

template<typename Vtable, typename Extra>
ULONG STDMETHODCALLTYPE release(void* self)
{
    // Objects of the stand-in live as long as the process: the count only has to answer.
    ULONG left = --static_cast<Object<Vtable, Extra>*>(self)->references;
    return left;
}

// Builds the stub table, installs the shared IUnknown methods, then lets fill set the methods the
// window uses; Extra is per-object state that extra_of reads back.
template<typename Vtable, typename Extra = std::monostate>
Object<Vtable, Extra>* make_object(IID const& interface_id, std::function<void(Vtable&)> fill, Extra extra = {})
{
    Vtable* table = vtable_of_stubs<Vtable>();
    // The casts adapt the void* self of these templates to each table's typed interface pointer.
    table->QueryInterface = reinterpret_cast<decltype(table->QueryInterface)>(&query_interface<Vtable, Extra>);
    table->AddRef = reinterpret_cast<decltype(table->AddRef)>(&add_reference<Vtable, Extra>);
    table->Release = reinterpret_cast<decltype(table->Release)>(&release<Vtable, Extra>);
    fill(*table);
    return new Object<Vtable, Extra>{table, &interface_id, {1}, std::move(extra)};
}

// Valid only when self came from make_object with the same Vtable and Extra, since it relies on
// the interface pointer being the Object's address.
template<typename Interface, typename Vtable, typename Extra>
Extra& extra_of(Interface* self)
{
    return reinterpret_cast<Object<Vtable, Extra>*>(self)->extra;
}

// A string handed out as the SDK hands them: the caller frees it with CoTaskMemFree.
HRESULT hand_out(std::wstring const& text, LPWSTR* out)
{
    // One extra wchar_t holds the terminator; on allocation failure *out is left as it was.
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Mirror of utf8: measure, size, convert, with empty input returned early.
std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size);
    return converted;
}

// Undoes one_line: backslash-n and backslash-r give LF and CR, and any other escaped character
// stands for itself, so a doubled backslash gives one. A lone trailing backslash is kept.
std::string unescaped(std::string_view line)
{
    std::string text;
    for (std::size_t index = 0; index < line.size(); ++index) {
        if (line[index] == '\\' && index + 1 < line.size()) {
            char const next = line[++index];
            text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            text += line[index];
        }
    }
    return text;
}

// Two lowercase digits per byte, high nibble first: bytes 0x0a and 0xff give "0aff"; an empty body
// gives an empty string.
std::string hex(std::vector<unsigned char> const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Declared ahead because the event raisers pass the web view to handlers, while its definition
// needs the web view methods defined further down.
ICoreWebView2* web_view();

// What the window gave the web view and what the test raises through it.
struct WebViewState {
    // Patterns from AddWebResourceRequestedFilter in the order added; the context is recorded but
    // not kept.
    std::vector<std::wstring> filters;
    // Each handler list holds a reference per handler; nothing here removes them, so every handler
    // ever added is invoked.
    std::vector<ICoreWebView2WebResourceRequestedEventHandler*> resource_handlers;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> message_handlers;
    std::vector<ICoreWebView2DownloadStartingEventHandler*> download_handlers;
    // Counts scripts added so far, reported by "document" events.
    std::size_t scripts = 0;
    // Set by Navigate and by "source" events, handed back by get_Source.
    std::wstring source;
    // Byte offset in the events file up to which whole lines have been raised; the file is reread
    // from the start on each poll, and only lines past this offset are raised.
    std::size_t events_read = 0;
    // Keeps the events timer to one.
    bool polling = false;
};

WebViewState& state()
{
    static WebViewState web_view;
    return web_view;
}

// Resources.

struct ResponseState {
    // Status, reason and the raw header text as passed to CreateWebResourceResponse, plus the body
    // read out of its stream.
    int status = 0;
    std::string reason;
    std::string headers;
    std::vector<unsigned char> body;
};
using Response = Object<ICoreWebView2WebResourceResponseVtbl, ResponseState>;

struct RequestState {
    std::wstring address;
    // Defaults to GET; raise_post sets POST.
    std::wstring method = L"GET";
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    // Raw body bytes held in a string.
    std::string body;
};

RequestState& request_state(ICoreWebView2WebResourceRequest* self)
{
    return extra_of<ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequestVtbl, RequestState>(self);
}

HRESULT STDMETHODCALLTYPE request_address(ICoreWebView2WebResourceRequest* self, LPWSTR* out)
{
    return hand_out(request_state(self).address, out);
}

HRESULT STDMETHODCALLTYPE request_method(ICoreWebView2WebResourceRequest* self, LPWSTR* out)
{
    return hand_out(request_state(self).method, out);
}

// An empty body yields a null stream; otherwise each call gives a new memory stream holding a copy
// of the body, read from its start.
HRESULT STDMETHODCALLTYPE request_content(ICoreWebView2WebResourceRequest* self, IStream** out)
{
    auto const& body = request_state(self).body;
    *out = body.empty() ? nullptr
                        : ::SHCreateMemStream(reinterpret_cast<BYTE const*>(body.data()), static_cast<UINT>(body.size()));
    return S_OK;
}

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;
using Headers = Object<ICoreWebView2HttpRequestHeadersVtbl, HeaderList>;

// Names match case-insensitively and the first match wins; a null name matches nothing.
std::wstring const* find_header(ICoreWebView2HttpRequestHeaders* self, LPCWSTR name)
{
    for (auto const& [key, value] : reinterpret_cast<Headers*>(self)->extra) {
        if (name && ::lstrcmpiW(key.c_str(), name) == 0)
            return &value;
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE headers_get(ICoreWebView2HttpRequestHeaders* self, LPCWSTR name, LPWSTR* out)
{
    auto const* value = find_header(self, name);
    if (!value) {
        *out = nullptr;
        // A missing header gives ERROR_NOT_FOUND and a null out.
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    return hand_out(*value, out);
}

HRESULT STDMETHODCALLTYPE headers_contain(ICoreWebView2HttpRequestHeaders* self, LPCWSTR name, BOOL* out)
{
    *out = find_header(self, name) ? TRUE : FALSE;
    return S_OK;
}

// Each call builds a new headers object holding a copy of the request's list, answering only
// GetHeader and Contains.
HRESULT STDMETHODCALLTYPE request_headers(ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** out)
{
    *out = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(make_object<ICoreWebView2HttpRequestHeadersVtbl, HeaderList>(
        IID_ICoreWebView2HttpRequestHeaders,
        [](ICoreWebView2HttpRequestHeadersVtbl& table) {
            table.GetHeader = &headers_get;
            table.Contains = &headers_contain;
        },
        request_state(self).headers));
    return S_OK;
}

// The address is kept in UTF-8 for the record; response is whatever put_Response last set;
// deferred is set by GetDeferral.
struct RequestedState {
    ICoreWebView2WebResourceRequest* request;
    std::string address;
    Response* response = nullptr;
    bool deferred = false;
};
using Requested = Object<ICoreWebView2WebResourceRequestedEventArgsVtbl, RequestedState>;

// Example: status 200, headers "A: b" and body "hi" record "answer ADDRESS 200 A: b 6869". Headers
// go through one_line so a CRLF-separated list stays on one line. The reason is not recorded.
void record_answer(RequestedState const& requested)
{
    Response const* response = requested.response;
    if (!response) {
        record("unanswered " + requested.address);
        return;
    }
    record("answer " + requested.address + " " + std::to_string(response->extra.status) + " " +
           one_line(response->extra.headers) + " " + hex(response->extra.body));
}

using Deferral = Object<ICoreWebView2DeferralVtbl, Requested*>;

// Records the response the args hold when Complete is called, so a response put after completing
// is not seen; completing twice records twice.
HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* self)
{
    record_answer(reinterpret_cast<Deferral*>(self)->extra->extra);
    return S_OK;
}

// Marks the args deferred before handing out the deferral, so raise_request leaves the record to
// Complete.
HRESULT STDMETHODCALLTYPE requested_deferral(ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** out)
{
    auto* requested = reinterpret_cast<Requested*>(self);
    requested->extra.deferred = true;
    *out = reinterpret_cast<ICoreWebView2Deferral*>(make_object<ICoreWebView2DeferralVtbl, Requested*>(
        IID_ICoreWebView2Deferral, [](ICoreWebView2DeferralVtbl& table) { table.Complete = &deferral_complete; },
        requested));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE requested_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                            ICoreWebView2WebResourceRequest** out)
{
    *out = reinterpret_cast<Requested*>(self)->extra.request;
    ICoreWebView2WebResourceRequest_AddRef(*out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE requested_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                 ICoreWebView2WebResourceResponse* response)
{
    // Only the pointer is kept, with no added reference; the last response put wins.
    reinterpret_cast<Requested*>(self)->extra.response = reinterpret_cast<Response*>(response);
    return S_OK;
}

bool filtered(std::wstring const& address)
{
    for (auto const& filter : state().filters) {
        if (!filter.empty() && filter.back() == L'*' ? address.starts_with(filter.substr(0, filter.size() - 1))
                                                     : address == filter)
            return true;
    }
    return false;
}

// An unfiltered address only records "unfiltered ADDRESS". Otherwise one request and one args
// object are built and passed to every resource handler in turn. The handlers share the args, so a
// later handler sees a response put by an earlier one.
void raise_request(std::string const& address, RequestState request_state = {})
{
    if (!filtered(wide(address))) {
        record("unfiltered " + address);
        return;
    }
    request_state.address = wide(address);
    auto* request = make_object<ICoreWebView2WebResourceRequestVtbl, RequestState>(
        IID_ICoreWebView2WebResourceRequest,
        [](ICoreWebView2WebResourceRequestVtbl& table) {
            table.get_Uri = &request_address;
            table.get_Method = &request_method;
            table.get_Content = &request_content;
            table.get_Headers = &request_headers;
        },
        std::move(request_state));
    auto* requested = make_object<ICoreWebView2WebResourceRequestedEventArgsVtbl, RequestedState>(
        IID_ICoreWebView2WebResourceRequestedEventArgs,
        [](ICoreWebView2WebResourceRequestedEventArgsVtbl& table) {
            table.get_Request = &requested_request;
            table.put_Response = &requested_put_response;
            table.GetDeferral = &requested_deferral;
        },
        RequestedState{reinterpret_cast<ICoreWebView2WebResourceRequest*>(request), address});
    for (auto* handler : state().resource_handlers)
        ICoreWebView2WebResourceRequestedEventHandler_Invoke(
            handler, web_view(), reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(requested));
    // A deferred answer is recorded when its deferral completes.
    if (!requested->extra.deferred)
        record_answer(requested->extra);
}

// Reads pairs of digits, high first, in either case; a trailing odd digit is ignored, so "0aF"
// gives the single byte 0x0a.
std::vector<unsigned char> from_hex(std::string_view text)
{
    auto digit = [](char character) {
        return character <= '9' ? character - '0' : (character | 0x20) - 'a' + 10;
    };
    std::vector<unsigned char> bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2)
        bytes.push_back(static_cast<unsigned char>(digit(text[index]) << 4 | digit(text[index + 1])));
    return bytes;
}

// "post-request ADDRESS HEADERS HEX-BODY"
void raise_post(std::string const& rest)
{
    // The address runs to the first space and the headers to the second; with no second space the
    // body is empty. Example: "x/y A:1|B:2 6869" gives address "x/y", two headers and the body
    // "hi".
    auto const first = rest.find(' ');
    auto const second = rest.find(' ', first + 1);
    std::string const address = rest.substr(0, first);
    std::string const headers = rest.substr(first + 1, second - first - 1);
    std::string const body_hex = second == std::string::npos ? "" : rest.substr(second + 1);
    RequestState request;
    request.method = L"POST";
    if (headers != "-") {
        // Splits on "|" and keeps only pieces with a colon; the value is everything after the
        // first colon, so "A:b:c" gives name A and value "b:c".
        for (std::size_t start = 0; start <= headers.size();) {
            auto end = headers.find('|', start);
            if (end == std::string::npos)
                end = headers.size();
            std::string const pair = headers.substr(start, end - start);
            auto const colon = pair.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(wide(pair.substr(0, colon)), wide(pair.substr(colon + 1)));
            start = end + 1;
        }
    }
    auto const bytes = from_hex(body_hex);
    request.body.assign(bytes.begin(), bytes.end());
    raise_request(address, std::move(request));
}

// Web messages.

struct MessageState {
    // is_string is false only for json-message, and then TryGetWebMessageAsString fails.
    std::wstring source;
    std::wstring text;
    bool is_string = true;
};
using Message = Object<ICoreWebView2WebMessageReceivedEventArgsVtbl, MessageState>;

HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out)
{
    return hand_out(reinterpret_cast<Message*>(self)->extra.source, out);
}

HRESULT STDMETHODCALLTYPE message_as_json(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out)
{
    // Hands back the stored text unchanged, whether or not it was raised as a string.
    return hand_out(reinterpret_cast<Message*>(self)->extra.text, out);
}

HRESULT STDMETHODCALLTYPE message_as_string(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out)
{
    auto const& message = reinterpret_cast<Message*>(self)->extra;
    // A non-string message gives E_INVALIDARG and a null out.
    if (!message.is_string) {
        *out = nullptr;
        return E_INVALIDARG;
    }
    return hand_out(message.text, out);
}

// One args object is shared by every message handler; source becomes the event's source address.
void raise_message(std::string const& source, std::string const& text, bool is_string)
{
    auto* message = make_object<ICoreWebView2WebMessageReceivedEventArgsVtbl, MessageState>(
        IID_ICoreWebView2WebMessageReceivedEventArgs,
        [](ICoreWebView2WebMessageReceivedEventArgsVtbl& table) {
            table.get_Source = &message_source;
            table.get_WebMessageAsJson = &message_as_json;
            table.TryGetWebMessageAsString = &message_as_string;
        },
        MessageState{wide(source), wide(text), is_string});
    for (auto* handler : state().message_handlers)
        ICoreWebView2WebMessageReceivedEventHandler_Invoke(handler, web_view(),
                                                           reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message));
}

// Downloads.

struct DownloadState {
    std::wstring path;
    BOOL cancelled = FALSE;
};
using DownloadStarting = Object<ICoreWebView2DownloadStartingEventArgsVtbl, DownloadState>;

HRESULT STDMETHODCALLTYPE download_path(ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out)
{
    return hand_out(reinterpret_cast<DownloadStarting*>(self)->extra.path, out);
}

HRESULT STDMETHODCALLTYPE download_put_path(ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR path)
{
    // A null path clears the stored path.
    reinterpret_cast<DownloadStarting*>(self)->extra.path = path ? path : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_put_cancel(ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel)
{
    // The last put wins; any nonzero BOOL counts as cancelled.
    reinterpret_cast<DownloadStarting*>(self)->extra.cancelled = cancel;
    return S_OK;
}

// Records once every handler has run: the cancellation, or else the path then held, which is the
// proposed one if no handler changed it. "download a.txt" with no changes records "download-path
// a.txt".
void raise_download(std::string const& proposed_path)
{
    auto* starting = make_object<ICoreWebView2DownloadStartingEventArgsVtbl, DownloadState>(
        IID_ICoreWebView2DownloadStartingEventArgs,
        [](ICoreWebView2DownloadStartingEventArgsVtbl& table) {
            table.get_ResultFilePath = &download_path;
            table.put_ResultFilePath = &download_put_path;
            table.put_Cancel = &download_put_cancel;
        },
        DownloadState{wide(proposed_path)});
    for (auto* handler : state().download_handlers)
        ICoreWebView2DownloadStartingEventHandler_Invoke(handler, web_view(),
                                                         reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(starting));
    record(starting->extra.cancelled ? std::string("download-cancelled") : "download-path " + utf8(starting->extra.path));
}

// Splits "first rest" at the first space.
std::pair<std::string, std::string> split_first(std::string const& text)
{
    // With no space the whole text is first and the rest is empty, so "document" gives "document"
    // and "".
    auto const space = text.find(' ');
    if (space == std::string::npos)
        return {text, ""};
    return {text.substr(0, space), text.substr(space + 1)};
}

// Unknown kinds are ignored with no record. Message text is unescaped, while json-message text is
// passed as written.
void raise(std::string const& line)
{
    auto [kind, rest] = split_first(line);
    if (kind == "request") {
        raise_request(rest);
    } else if (kind == "post-request") {
        raise_post(rest);
    } else if (kind == "message") {
        auto [world, after_world] = split_first(rest);
        auto [source, text] = split_first(after_world);
        // Frames raise the events of their own frame object, which the window never takes.
        if (world == "frame")
            record("unheard frame message from " + source);
        else
            raise_message(source, unescaped(text), true);
    } else if (kind == "long-message") {
        auto [source, after_source] = split_first(rest);
        auto [length, text] = split_first(after_source);
        std::string message = unescaped(text);
        // Pads with x up to LENGTH but never truncates: "long-message s 5 ab" raises "abxxx", and
        // a shorter LENGTH keeps the text whole.
        message.resize(std::max<std::size_t>(message.size(), std::stoull(length)), 'x');
        raise_message(source, message, true);
    } else if (kind == "json-message") {
        auto [source, json] = split_first(rest);
        raise_message(source, json, false);
    } else if (kind == "source") {
        // Changes the source with no record and no event.
        state().source = wide(rest);
    } else if (kind == "document") {
        record("document " + std::to_string(state().scripts) + " scripts");
    } else if (kind == "download") {
        raise_download(rest);
    }
}

// Reads the events a test appended since the last look: whole lines only.
void CALLBACK on_events_timer(HWND, UINT, UINT_PTR, DWORD)
{
    std::string const path = environment_text("REELTWINE_STAND_IN_EVENTS");
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string text;
    char buffer[4096];
    // The whole file is read on each tick, because events_read is an offset into its full text.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    // A trailing line with no newline stays unread until a later tick completes it. The offset
    // moves past each line before it is raised, so a re-entry during raise starts after it.
    while (state().events_read < text.size()) {
        auto const end = text.find('\n', state().events_read);
        if (end == std::string::npos)
            break;
        std::string const line = text.substr(state().events_read, end - state().events_read);
        state().events_read = end + 1;
        raise(line);
    }
}

// Started on the first get_CoreWebView2, so events arrive only once the window has its web view
// and only while that thread pumps messages.
void start_polling_events()
{
    if (state().polling)
        return;
    state().polling = true;
    ::SetTimer(nullptr, 0, 50, &on_events_timer);
}

// The web view.

HRESULT STDMETHODCALLTYPE add_script(ICoreWebView2*, LPCWSTR script,
                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    // Each script is recorded on one line and counted. A completion handler gets a reference and
    // is invoked from the loop with S_OK and a fixed id.
    record("script " + one_line(utf8(script ? script : L"")));
    ++state().scripts;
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
    // The source changes at once; no navigation events are raised.
    record("navigate " + utf8(address ? address : L""));
    state().source = address ? address : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2*, LPCWSTR address, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    // Example: a filter added for every context records "filter ADDRESS all"; other contexts
    // record their number.
    record("filter " + utf8(address ? address : L"") +
           (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : " " + std::to_string(context)));
    state().filters.push_back(address ? address : L"");
    return S_OK;
}

// Keeps a handler the window adds for the process, its token its place among its kind.
template<typename Handler>
HRESULT keep_handler(Handler* handler, std::vector<Handler*>& kept, EventRegistrationToken* token)
{
    handler->lpVtbl->AddRef(handler);
    kept.push_back(handler);
    // Tokens count from 1 per kind: the second message handler added gets 2.
    token->value = static_cast<INT64>(kept.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_resource_handler(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler* handler,
                                               EventRegistrationToken* token)
{
    return keep_handler(handler, state().resource_handlers, token);
}

HRESULT STDMETHODCALLTYPE add_message_handler(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                              EventRegistrationToken* token)
{
    return keep_handler(handler, state().message_handlers, token);
}

HRESULT STDMETHODCALLTYPE add_download_handler(ICoreWebView2_4*, ICoreWebView2DownloadStartingEventHandler* handler,
                                               EventRegistrationToken* token)
{
    return keep_handler(handler, state().download_handlers, token);
}

HRESULT STDMETHODCALLTYPE post_string(ICoreWebView2*, LPCWSTR text)
{
    record("post " + one_line(utf8(text ? text : L"")));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE post_json(ICoreWebView2*, LPCWSTR json)
{
    record("post-json " + one_line(utf8(json ? json : L"")));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_source(ICoreWebView2*, LPWSTR* out) { return hand_out(state().source, out); }

ICoreWebView2* web_view()
{
    // The newest interface the window asks for; the older ones are its first slots.
    static auto* view = [] {
        // Built on the first call. The ICoreWebView2_4 table begins with the slots of the older
        // interfaces, so the casts only adapt the self parameter's type.
        auto* object = make_object<ICoreWebView2_4Vtbl>(IID_ICoreWebView2_4, [](ICoreWebView2_4Vtbl& table) {
            table.AddScriptToExecuteOnDocumentCreated = reinterpret_cast<decltype(table.AddScriptToExecuteOnDocumentCreated)>(&add_script);
            table.Navigate = reinterpret_cast<decltype(table.Navigate)>(&navigate);
            table.AddWebResourceRequestedFilter = reinterpret_cast<decltype(table.AddWebResourceRequestedFilter)>(&add_filter);
            table.add_WebResourceRequested = reinterpret_cast<decltype(table.add_WebResourceRequested)>(&add_resource_handler);
            table.add_WebMessageReceived = reinterpret_cast<decltype(table.add_WebMessageReceived)>(&add_message_handler);
            table.PostWebMessageAsString = reinterpret_cast<decltype(table.PostWebMessageAsString)>(&post_string);
            table.PostWebMessageAsJson = reinterpret_cast<decltype(table.PostWebMessageAsJson)>(&post_json);
            table.get_Source = reinterpret_cast<decltype(table.get_Source)>(&view_source);
            // No cast, since this method already takes an ICoreWebView2_4 pointer.
            table.add_DownloadStarting = &add_download_handler;
        });
        // QueryInterface for these three older IIDs returns this same object.
        object->extended = {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3};
        return object;
    }();
    return reinterpret_cast<ICoreWebView2*>(view);
}

// The controller.

HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller*, RECT bounds)
{
    // Records the rectangle as left, top, right, bottom.
    record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    return S_OK;
}

// Each call adds a reference, and the first call also starts event polling.
HRESULT STDMETHODCALLTYPE get_web_view(ICoreWebView2Controller*, ICoreWebView2** out)
{
    *out = web_view();
    ICoreWebView2_AddRef(*out);
    start_polling_events();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller*)
{
    // Only recorded; the controller object stays usable.
    record("close");
    return S_OK;
}

ICoreWebView2Controller* controller()
{
    // One controller for the process; every creation hands back this same object.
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
    // Records whether the parent is a live window. The handler gets a reference and is invoked
    // from the loop with the shared controller, twice in twice mode.
    record(std::string("controller ") + (::IsWindow(parent) ? "window" : "no window"));
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_AddRef(handler);
    call_back([handler] {
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(handler, S_OK, controller());
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                          LPCWSTR headers, ICoreWebView2WebResourceResponse** out)
{
    // The reason is kept but never recorded; null strings become empty.
    ResponseState response{status, utf8(reason ? reason : L""), utf8(headers ? headers : L""), {}};
    if (content) {
        unsigned char buffer[65536];
        // Reads in 64 KiB chunks until a read fails or returns no bytes.
        for (ULONG got = 0; SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof(buffer), &got)) && got > 0;)
            response.body.insert(response.body.end(), buffer, buffer + got);
    }
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(make_object<ICoreWebView2WebResourceResponseVtbl, ResponseState>(
        IID_ICoreWebView2WebResourceResponse, [](ICoreWebView2WebResourceResponseVtbl&) {}, std::move(response)));
    return S_OK;
}

ICoreWebView2Environment* environment()
{
    // One environment for the process, answering only controller and response creation.
    static auto* object = make_object<ICoreWebView2EnvironmentVtbl>(
        IID_ICoreWebView2Environment, [](ICoreWebView2EnvironmentVtbl& table) {
            table.CreateCoreWebView2Controller = &create_controller;
            table.CreateWebResourceResponse = &create_response;
        });
    return reinterpret_cast<ICoreWebView2Environment*>(object);
}

// What the real runtime reads of the options: the version aimed at and the custom schemes.
void record_options(ICoreWebView2EnvironmentOptions* options)
{
    if (!options)
        return;
    LPWSTR version = nullptr;
    // The version string is freed with CoTaskMemFree, as strings handed out through the options
    // interface are.
    if (SUCCEEDED(ICoreWebView2EnvironmentOptions_get_TargetCompatibleBrowserVersion(options, &version)) && version) {
        record("options version " + utf8(version));
        ::CoTaskMemFree(version);
    }
    ICoreWebView2EnvironmentOptions4* schemes_options = nullptr;
    // Options without the custom-scheme interface record only the version line.
    if (FAILED(ICoreWebView2EnvironmentOptions_QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                                              reinterpret_cast<void**>(&schemes_options))))
        return;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    // Each registration is released, and each origin, the name and both arrays are freed after
    // recording. Example: a secure scheme with authority and no origins records "scheme NAME
    // secure 1 authority 1 origins ".
    if (SUCCEEDED(ICoreWebView2EnvironmentOptions4_GetCustomSchemeRegistrations(schemes_options, &count, &schemes))) {
        for (UINT32 index = 0; index < count; ++index) {
            auto* scheme = schemes[index];
            LPWSTR name = nullptr;
            BOOL secure = FALSE;
            BOOL authority = FALSE;
            UINT32 origins_count = 0;
            LPWSTR* origins = nullptr;
            ICoreWebView2CustomSchemeRegistration_get_SchemeName(scheme, &name);
            ICoreWebView2CustomSchemeRegistration_get_TreatAsSecure(scheme, &secure);
            ICoreWebView2CustomSchemeRegistration_get_HasAuthorityComponent(scheme, &authority);
            ICoreWebView2CustomSchemeRegistration_GetAllowedOrigins(scheme, &origins_count, &origins);
            std::string line = "scheme " + utf8(name ? name : L"") + " secure " + std::to_string(secure) +
                               " authority " + std::to_string(authority) + " origins ";
            for (UINT32 origin = 0; origin < origins_count; ++origin) {
                line += (origin ? "," : "") + utf8(origins[origin]);
                ::CoTaskMemFree(origins[origin]);
            }
            record(line);
            ::CoTaskMemFree(origins);
            ::CoTaskMemFree(name);
            ICoreWebView2CustomSchemeRegistration_Release(scheme);
        }
        ::CoTaskMemFree(schemes);
    }
    ICoreWebView2EnvironmentOptions4_Release(schemes_options);
}

} // namespace

// The environment line and options are recorded before the mode is checked, so no-runtime and
// never runs leave them too. browser_folder is not used.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    record("environment " + utf8(user_data_folder ? user_data_folder : L"(none)"));
    record_options(options);
    // Fails without ever calling the handler.
    if (mode_is("no-runtime"))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Reports success but never calls the handler.
    if (mode_is("never"))
        return S_OK;
    // The reference keeps the handler alive until the loop invokes it.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
    call_back([handler] {
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(handler, S_OK, environment());
    });
    return S_OK;
}
