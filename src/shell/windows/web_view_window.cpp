/*
 * Creates the top-level window and connects it to a web view that arrives later on the same
 * thread. create registers the class, sizes and shows the window, and stores the object in the
 * window's user data before installing window_procedure. attach_web_view asks the environment for
 * a controller, and on_controller then serves the page's resources, takes its calls and downloads,
 * and hands over to add_scripts_then_navigate. That function adds the scripts one completion at a
 * time and then navigates. m_destroyed and the cleared user data keep callbacks that arrive after
 * the window closes from touching it, and on_destroyed ends the message loop.
 */
#include "shell/windows/web_view_window.h"

#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"
#include "shell/windows/download_destination.h"
#include "shell/windows/page_resources.h"
#include "shell/windows/web_view_handler.h"

#include <memory>

namespace reeltwine::windows_shell {

namespace {

constexpr wchar_t const* window_class_name = L"ReelTwineWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

using ControllerCompleted = CompletionHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                              ICoreWebView2Controller*>;
using ScriptAdded = CompletionHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

Result<void> register_window_class()
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // The class starts with the default procedure, so messages sent during CreateWindowExW are
    // handled before any WebViewWindow exists; create swaps in window_procedure afterwards.
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW (its macro is the narrow form)
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    // A class already registered by an earlier create counts as success, so a second window reuses
    // it.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error{"cannot register the window class: " + platform::hresult_text(HRESULT_FROM_WIN32(::GetLastError()))};
    return {};
}

} // namespace

Result<std::unique_ptr<WebViewWindow>> WebViewWindow::create(WindowConfig const& config)
{
    auto registered = register_window_class();
    if (registered.is_error())
        return registered.error();
    // The config's size is the page's: the frame comes on top.
    RECT frame{0, 0, static_cast<LONG>(config.width), static_cast<LONG>(config.height)};
    ::AdjustWindowRectEx(&frame, window_style, FALSE, 0);
    std::wstring const title = wide_from_utf8(config.title);
    // The outer size is the adjusted frame's right minus left and bottom minus top; adjustment
    // pushes left and top below zero, so the frame adds to the config's width and height.
    HWND window = ::CreateWindowExW(0, window_class_name, title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return Error{"cannot create the window \"" + config.label + "\": " +
                     platform::hresult_text(HRESULT_FROM_WIN32(::GetLastError()))};
    // User data is set before the procedure is replaced, so the first message window_procedure
    // sees already finds the object.
    std::unique_ptr<WebViewWindow> created(new WebViewWindow(window));
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created.get()));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_procedure));
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    return created;
}

WebViewWindow::~WebViewWindow()
{
    // After WM_DESTROY the handle is gone, so only a live window is destroyed here. Clearing user
    // data first sends DestroyWindow's own WM_DESTROY to default handling, so on_destroyed does
    // not run and no quit message is posted.
    if (!m_destroyed) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
    }
}

LRESULT CALLBACK WebViewWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null before create stores the object and after the window is destroyed or the object is
    // deleted; such messages fall through to the default procedure.
    auto* self = reinterpret_cast<WebViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == page_answer_message) {
        // The posted message owns a heap string in lparam; taking it here frees it even when the
        // window or view is already gone.
        std::unique_ptr<std::wstring> answer(reinterpret_cast<std::wstring*>(lparam));
        if (self && self->m_view)
            post_page_answer(*self->m_view.get(), *answer);
        return 0;
    }
    if (message == page_body_answer_message) {
        if (self && self->m_call_bodies)
            self->m_call_bodies->finish_answered();
        return 0;
    }
    if (self) {
        switch (message) {
        case WM_SIZE:
            self->fit_web_view();
            return 0;
        case WM_DESTROY:
            self->on_destroyed();
            return 0;
        default:
            break;
        }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void WebViewWindow::attach_web_view(ICoreWebView2Environment& environment, PageStart page, std::function<void()> ready,
                                    std::function<void(std::string)> failed)
{
    environment.AddRef();
    *m_environment.out() = &environment;
    // The completion captures this and runs once on the window thread, where it checks m_destroyed
    // before reporting anything.
    auto* handler = ControllerCompleted::create(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, page = std::move(page), ready, failed](HRESULT result, ICoreWebView2Controller* controller) mutable {
            if (FAILED(result) || !controller) {
                if (!m_destroyed)
                    failed("cannot create the web view: " + platform::hresult_text(FAILED(result) ? result : E_POINTER));
                return S_OK;
            }
            on_controller(controller, std::move(page), std::move(ready), std::move(failed));
            return S_OK;
        });
    HRESULT const started = environment.CreateCoreWebView2Controller(m_window, handler);
    // The environment holds its own reference to the pending handler, so the first reference from
    // create is dropped here.
    handler->Release();
    if (FAILED(started))
        failed("cannot create the web view: " + platform::hresult_text(started));
}

void WebViewWindow::on_controller(ICoreWebView2Controller* controller, PageStart page, std::function<void()> ready,
                                  std::function<void(std::string)> failed)
{
    // The controller is closed rather than kept, and neither ready nor failed runs.
    if (m_destroyed) {
        // The window closed while the web view was on its way: it has nothing to show.
        controller->Close();
        return;
    }
    // The controller arrives borrowed for the callback, so a reference is added for m_controller
    // to hold.
    controller->AddRef();
    *m_controller.out() = controller;
    HRESULT const got_view = m_controller->get_CoreWebView2(m_view.out());
    if (FAILED(got_view) || !m_view) {
        failed("cannot reach the web view: " + platform::hresult_text(FAILED(got_view) ? got_view : E_POINTER));
        return;
    }
    // The view is sized to the client area before the page is served, because WM_SIZE did nothing
    // while m_controller was empty.
    fit_web_view();
    // Each step below passes its error to failed and stops, so later steps and the navigation
    // never run after a failure.
    auto served = serve_page_resources(*m_view.get(), *m_environment.get(), *page.assets);
    if (served.is_error()) {
        failed(served.error().message);
        return;
    }
    // The call bodies and take_page_calls share m_tickets, so tickets issued by one are spent by
    // the other.
    auto call_bodies = PageCallBodies::take(*m_view.get(), *m_environment.get(), m_window, m_tickets, page.route, page.app);
    if (call_bodies.is_error()) {
        failed(call_bodies.error().message);
        return;
    }
    m_call_bodies = call_bodies.release_value();
    // route and app leave page here, after take read them; only the address and scripts are used
    // from now on.
    auto taken = take_page_calls(*m_view.get(), m_window, std::move(page.route), std::move(page.app), m_tickets);
    if (taken.is_error()) {
        failed(taken.error().message);
        return;
    }
    auto downloads = save_downloads_in_download_folder(*m_view.get());
    if (downloads.is_error()) {
        failed(downloads.error().message);
        return;
    }
    // The page moves into a shared pointer so each script completion shares it instead of copying
    // the script list.
    add_scripts_then_navigate(std::make_shared<PageStart>(std::move(page)), 0, std::move(ready), std::move(failed));
}

// Each script is in place before the navigation starts: the first document gets them all.
void WebViewWindow::add_scripts_then_navigate(std::shared_ptr<PageStart> page, std::size_t next,
                                              std::function<void()> ready, std::function<void(std::string)> failed)
{
    // Once the window is destroyed the chain ends silently: neither ready nor failed runs.
    if (m_destroyed)
        return;
    // With no scripts, next starts at zero equal to the size and the page is opened at once; ready
    // means the navigation started, not that the page loaded.
    if (next == page->document_scripts.size()) {
        HRESULT const navigated = m_view->Navigate(page->address.c_str());
        if (FAILED(navigated)) {
            failed("cannot open the page: " + platform::hresult_text(navigated));
            return;
        }
        ready();
        return;
    }
    auto* handler = ScriptAdded::create(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                        [this, page, next, ready, failed](HRESULT result, LPCWSTR) {
                                            if (FAILED(result)) {
                                                if (!m_destroyed)
                                                    failed("cannot add the page's scripts: " +
                                                           platform::hresult_text(result));
                                                return S_OK;
                                            }
                                            // The next script is added from inside this
                                            // completion, so script i + 1 is never requested
                                            // before script i is in place.
                                            add_scripts_then_navigate(page, next + 1, ready, failed);
                                            return S_OK;
                                        });
    HRESULT const added = m_view->AddScriptToExecuteOnDocumentCreated(page->document_scripts[next].c_str(), handler);
    handler->Release();
    if (FAILED(added))
        failed("cannot add the page's scripts: " + platform::hresult_text(added));
}

Result<void> WebViewWindow::show_icon(std::span<std::uint8_t const> rgba)
{
    auto icon = WindowIcon::from_rgba(rgba);
    if (icon.is_error())
        return icon.error();
    // The window stops showing the old icon before it is destroyed.
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon->handle()));
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon->handle()));
    m_icon = icon.release_value();
    return {};
}

void WebViewWindow::fit_web_view()
{
    // Before the controller exists there is nothing to size; on_controller calls this once it
    // does.
    if (!m_controller)
        return;
    RECT client{};
    ::GetClientRect(m_window, &client);
    m_controller->put_Bounds(client);
}

void WebViewWindow::on_destroyed()
{
    // The cleared user data sends later posts to default handling, while the page answer branch
    // still frees its string.
    m_destroyed = true;
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    // Commands still running answer into nothing from here on.
    if (m_call_bodies)
        m_call_bodies->close();
    // Closing the controller here also makes any controller completion still on its way see
    // m_destroyed and close its own controller.
    if (m_controller)
        m_controller->Close();
    ::PostQuitMessage(0);
}

} // namespace reeltwine::windows_shell
