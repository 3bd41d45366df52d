/*
 * Carries the page's command calls, sent as POST requests on the app's scheme, to the app's route,
 * and answers them when they finish. PageCallBodies::take registers a WebResourceRequested handler
 * that reaches the State only through a weak pointer. State::take checks each request, defers its
 * response and routes the call with an answer channel. Channels may answer from any thread:
 * AnswerBox queues each answer and posts page_body_answer_message to the window. finish_answered
 * then writes each queued response and completes its deferral. close stops new calls and drops
 * every waiting post.
 */
#include "shell/windows/page_call_bodies.h"

#include "platform/windows/com_pointer.h"
#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"
#include "shell/assets/asset_resolution.h"
#include "shell/bridge/call_body.h"
#include "shell/bridge/page_scripts.h"
#include "shell/windows/web_message_relay.h"
#include "shell/windows/web_view_handler.h"
#include "shell/windows/web_view_text.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <shlwapi.h>

namespace reeltwine::windows_shell {

namespace {

using ResourceRequested = EventHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs*>;

constexpr std::string_view refusal = "calls are taken only from the application's own page";

// The path of an address of the app's origin, without the query or the fragment.
std::string_view path_of(std::string_view address)
{
    // The address must start with the app's origin. For example, the origin followed by
    // /a/b?q=1#top gives /a/b.
    std::string_view path = address.substr(bridge::app_origin.size());
    return path.substr(0, path.find_first_of("?#"));
}

// Answers on their way from any thread to the window's: the channels put them here and
// wake the window; once the window is gone they are dropped where they come.
class AnswerBox {
public:
    explicit AnswerBox(HWND window) : m_window(window) {}

    void put(std::uint64_t post, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        // After close, answers are discarded and the window is not woken.
        if (m_closed)
            return;
        m_answers.emplace_back(post, std::move(answer));
        ::PostMessageW(m_window, page_body_answer_message, 0, 0);
    }
    std::vector<std::pair<std::uint64_t, Answer>> take()
    {
        std::lock_guard lock(m_mutex);
        // The queue is swapped out under the lock, so channels can keep answering while the window
        // works through the batch.
        return std::exchange(m_answers, {});
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_answers.clear();
    }

private:
    HWND const m_window;
    std::mutex m_mutex;
    std::vector<std::pair<std::uint64_t, Answer>> m_answers;
    bool m_closed = false;
};

// A post whose response waits for its command.
struct WaitingPost {
    platform::ComPointer<ICoreWebView2WebResourceRequestedEventArgs> arguments;
    platform::ComPointer<ICoreWebView2Deferral> deferral;
};

// An absent, unreadable or empty header all come back as nullopt, so callers need not tell them
// apart.
std::optional<std::string> header(ICoreWebView2WebResourceRequest& request, std::string_view name)
{
    platform::ComPointer<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(request.get_Headers(headers.out())) || !headers)
        return std::nullopt;
    std::wstring const wide_name = wide_from_utf8(name);
    BOOL present = FALSE;
    if (FAILED(headers->Contains(wide_name.c_str(), &present)) || !present)
        return std::nullopt;
    WebViewText value;
    if (FAILED(headers->GetHeader(wide_name.c_str(), value.out())) || value.empty())
        return std::nullopt;
    return value.utf8();
}

// The request's body in full; an absent one is empty.
std::optional<std::vector<std::uint8_t>> read_content(ICoreWebView2WebResourceRequest& request)
{
    platform::ComPointer<IStream> content;
    std::vector<std::uint8_t> bytes;
    if (FAILED(request.get_Content(content.out())))
        return std::nullopt;
    if (!content)
        return bytes;
    STATSTG status{};
    // Reserves only when the stream's size is known and below 4 GiB, so the cast to size_t keeps
    // every bit even on 32-bit builds.
    if (SUCCEEDED(content->Stat(&status, STATFLAG_NONAME)) && status.cbSize.QuadPart < (std::uint64_t{1} << 32))
        bytes.reserve(static_cast<std::size_t>(status.cbSize.QuadPart));
    // Reads in 1 MiB steps: grow by a step, read into it, then shrink to what arrived. For
    // example, a 2.5 MiB body takes three reads, the last returning half a step, and ends on
    // S_FALSE or on a further read of zero bytes.
    constexpr ULONG step = 1 << 20;
    for (;;) {
        std::size_t const filled = bytes.size();
        bytes.resize(filled + step);
        ULONG got = 0;
        HRESULT const read = content->Read(bytes.data() + filled, step, &got);
        bytes.resize(filled + got);
        if (FAILED(read))
            return std::nullopt;
        if (got == 0 || read == S_FALSE)
            return bytes;
    }
}

HRESULT respond(ICoreWebView2Environment& environment, ICoreWebView2WebResourceRequestedEventArgs& arguments,
                int status, wchar_t const* reason, std::string_view headers, std::string const& body)
{
    platform::ComPointer<IStream> content;
    *content.out() = ::SHCreateMemStream(reinterpret_cast<BYTE const*>(body.data()), static_cast<UINT>(body.size()));
    if (!content)
        return E_OUTOFMEMORY;
    platform::ComPointer<ICoreWebView2WebResourceResponse> response;
    std::wstring const wide_headers = wide_from_utf8(headers);
    HRESULT const made =
        environment.CreateWebResourceResponse(content.get(), status, reason, wide_headers.c_str(), response.out());
    // A failed response creation is returned as is, with no response set on the arguments.
    if (FAILED(made))
        return made;
    return arguments.put_Response(response.get());
}

HRESULT refuse(ICoreWebView2Environment& environment, ICoreWebView2WebResourceRequestedEventArgs& arguments)
{
    // A 403 refusal with a plain-text reason and no-store, so the browser keeps nothing of it.
    return respond(environment, arguments, 403, L"Forbidden", "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store",
                   std::string(refusal));
}

HRESULT answer_post(ICoreWebView2Environment& environment, ICoreWebView2WebResourceRequestedEventArgs& arguments,
                    Answer answer)
{
    // The answer becomes a content type, an outcome header and a body. no-store keeps the browser
    // from caching any call's result.
    auto response = bridge::call_body_response(std::move(answer));
    std::string const headers = "Content-Type: " + std::string(response.content_type) + "\r\n" +
                                std::string(bridge::outcome_header) + ": " + std::string(response.outcome) +
                                "\r\nCache-Control: no-store";
    return respond(environment, arguments, 200, L"OK", headers, response.body);
}

} // namespace

// The state shared by the handler and the window. waiting maps each post number to its deferred
// event, and closed turns every later request away.
struct PageCallBodies::State {
    platform::ComPointer<ICoreWebView2Environment> environment;
    std::shared_ptr<bridge::BodyTickets> tickets;
    PageCallRoute route;
    AppHandle app;
    std::shared_ptr<AnswerBox> box;
    std::map<std::uint64_t, WaitingPost> waiting;
    // Post numbers start at 1 and grow by one per accepted post, so each answer finds its waiting
    // request by number.
    std::uint64_t last_post = 0;
    bool closed = false;

    HRESULT take(ICoreWebView2& view, ICoreWebView2WebResourceRequestedEventArgs& arguments);
};

bool is_call_body_address(std::string_view address)
{
    return bridge::is_app_address(address) && path_of(address).starts_with(bridge::call_path);
}

HRESULT PageCallBodies::State::take(ICoreWebView2& view, ICoreWebView2WebResourceRequestedEventArgs& arguments)
{
    platform::ComPointer<ICoreWebView2WebResourceRequest> request;
    // A request that cannot be read, or that is not for a call address, gets S_OK with no response
    // set by this handler.
    if (FAILED(arguments.get_Request(request.out())) || !request)
        return S_OK;
    WebViewText address;
    if (FAILED(request->get_Uri(address.out())))
        return S_OK;
    std::string const uri = address.utf8();
    if (!is_call_body_address(uri))
        return S_OK;
    // The ticket, which only the relay of the app's top-level page can ask for and only for
    // this very call, is what tells the page's post apart from a frame's; the view's address
    // is checked as well, so that a page the view was led to cannot call.
    WebViewText method;
    WebViewText source;
    auto const encoded_command = header(*request.get(), bridge::command_header);
    auto const ticket = header(*request.get(), bridge::ticket_header);
    std::string const command = encoded_command ? percent_decode(*encoded_command) : std::string();
    // The call id is the rest of the path after call_path.
    std::string_view const call_id = path_of(uri).substr(bridge::call_path.size());
    // Any failed check gets a 403. Short-circuiting means the ticket is redeemed only after every
    // other check has passed.
    if (closed || FAILED(request->get_Method(method.out())) || method.utf8() != "POST" ||
        FAILED(view.get_Source(source.out())) || !bridge::is_app_address(source.utf8()) || !encoded_command || !ticket ||
        !tickets->redeem(*ticket, call_id, command))
        return refuse(*environment.get(), arguments);

    platform::ComPointer<ICoreWebView2Deferral> deferral;
    // The deferral keeps the request open past this handler's return, until finish_answered
    // completes it.
    HRESULT const deferred = arguments.GetDeferral(deferral.out());
    if (FAILED(deferred) || !deferral)
        return FAILED(deferred) ? deferred : E_POINTER;
    std::uint64_t const post = ++last_post;
    WaitingPost& waiting_post = waiting[post];
    // The event arguments are borrowed, so a reference is added before the waiting post owns them.
    arguments.AddRef();
    *waiting_post.arguments.out() = &arguments;
    waiting_post.deferral = std::move(deferral);
    // The channel captures the shared box and the post number, not the State, so it can answer
    // from any thread even after the window's object is gone.
    AnswerChannel channel([box = box, post](Answer answer) { box->put(post, std::move(answer)); });

    auto const content_type = header(*request.get(), "Content-Type");
    auto body = read_content(*request.get());
    // An unreadable body is answered as a failure through the channel, so the post still completes
    // through finish_answered.
    if (!body) {
        channel.answer(Answer::failure("a call is a command name and its arguments as JSON text"));
        return S_OK;
    }
    JsonArguments call_arguments;
    // Only the call-body content type is decoded. Any other body becomes the arguments' text byte
    // for byte.
    if (content_type && *content_type == bridge::call_body_content_type) {
        auto decoded = bridge::decode_call_body(std::move(*body));
        if (decoded.is_error()) {
            channel.answer(Answer::failure(decoded.error().message));
            return S_OK;
        }
        call_arguments = decoded.release_value();
    } else {
        call_arguments.text.assign(body->begin(), body->end());
    }
    route(PageCall{.command = command,
                   .payload = std::move(call_arguments),
                   .answer = std::move(channel),
                   .app = app,
                   // The page's world reads either form of answer, whatever form the call came in.
                   .answer_form = json::Writer::ByteArrayForm::Attached});
    return S_OK;
}

PageCallBodies::PageCallBodies(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Closing on destruction releases the waiting posts and stops the box from queuing further
// answers.
PageCallBodies::~PageCallBodies() { close(); }

Result<std::shared_ptr<PageCallBodies>> PageCallBodies::take(ICoreWebView2& view, ICoreWebView2Environment& environment,
                                                             HWND window, std::shared_ptr<bridge::BodyTickets> tickets,
                                                             PageCallRoute route, AppHandle app)
{
    // environment is left empty here and filled just below, with an added reference to the
    // caller's object.
    std::unique_ptr<State> state(new State{.environment = {},
                                           .tickets = std::move(tickets),
                                           .route = std::move(route),
                                           .app = std::move(app),
                                           .box = std::make_shared<AnswerBox>(window),
                                           .waiting = {},
                                           .last_post = 0,
                                           .closed = false});
    environment.AddRef();
    *state->environment.out() = &environment;
    std::shared_ptr<PageCallBodies> bodies(new PageCallBodies(std::move(state)));
    // The web view holds the handler; the handler only looks the window's object up.
    std::weak_ptr<PageCallBodies> weak = bodies;
    auto* handler = ResourceRequested::create(
        IID_ICoreWebView2WebResourceRequestedEventHandler,
        [weak](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
            // After PageCallBodies is gone, a handler the view still holds returns S_OK without
            // touching any state.
            auto bodies = weak.lock();
            if (!bodies || !sender || !arguments)
                return S_OK;
            return bodies->m_state->take(*sender, *arguments);
        });
    EventRegistrationToken token{};
    HRESULT const added = view.add_WebResourceRequested(handler, &token);
    // The view holds its own reference once the handler is added. The creator's reference is
    // dropped whatever add_WebResourceRequested returned.
    handler->Release();
    if (FAILED(added))
        return Error{"cannot take the page's calls: " + platform::hresult_text(added)};
    return bodies;
}

void PageCallBodies::finish_answered()
{
    for (auto& [post, answer] : m_state->box->take()) {
        auto found = m_state->waiting.find(post);
        // An answer whose post is no longer waiting, as after close, is skipped.
        if (found == m_state->waiting.end())
            continue;
        // The waiting post is moved out and erased before answering, so each post is answered and
        // completed at most once.
        WaitingPost waiting = std::move(found->second);
        m_state->waiting.erase(found);
        answer_post(*m_state->environment.get(), *waiting.arguments.get(), std::move(answer));
        // Completing the deferral lets the web view go on with the response set just above.
        waiting.deferral->Complete();
    }
}

void PageCallBodies::close()
{
    // Order matters: closed is set first so that new requests are refused, then the box closes so
    // channels drop their answers, and only then are the waiting posts released.
    m_state->closed = true;
    m_state->box->close();
    m_state->waiting.clear();
}

} // namespace reeltwine::windows_shell
