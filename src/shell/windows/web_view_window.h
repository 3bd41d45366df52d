#pragma once

#include "common/result.h"
#include "platform/windows/com_pointer.h"
#include "shell/app_context.h"
#include "shell/bridge/body_tickets.h"
#include "shell/windows/page_call_bodies.h"
#include "shell/windows/page_calls.h"
#include "shell/windows/window_icon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <WebView2.h>

namespace reeltwine::windows_shell {

// What the window shows: the page's start address and the scripts every document of it
// gets before its own scripts run; the packed page it is served from and where its calls go.
struct PageStart {
    std::wstring address;
    std::vector<std::wstring> document_scripts;
    AssetTable const* assets = nullptr;
    PageCallRoute route;
    AppHandle app;
};

// The one top-level window with its web view. Lives on the thread that runs the message
// loop; the web view calls back on that thread. The window quits the loop when it closes.
class WebViewWindow {
public:
    // Registers the window class and creates the window, shown, its client area the
    // config's size.
    static Result<std::unique_ptr<WebViewWindow>> create(WindowConfig const& config);
    ~WebViewWindow();
    WebViewWindow(WebViewWindow const&) = delete;
    WebViewWindow& operator=(WebViewWindow const&) = delete;

    // Asks the environment for the web view of this window; `ready` runs once it fills the
    // client area and has started on `page` (its requests and calls taken, scripts added,
    // then the navigation), `failed` with the cause when it cannot be made.
    void attach_web_view(ICoreWebView2Environment& environment, PageStart page, std::function<void()> ready,
                         std::function<void(std::string)> failed);

    // Shows a 16 x 16 RGBA picture as the window's icon, in its title bar and task bar.
    Result<void> show_icon(std::span<std::uint8_t const> rgba);

private:
    explicit WebViewWindow(HWND window) : m_window(window) {}
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void on_controller(ICoreWebView2Controller* controller, PageStart page, std::function<void()> ready,
                       std::function<void(std::string)> failed);
    void add_scripts_then_navigate(std::shared_ptr<PageStart> page, std::size_t next, std::function<void()> ready,
                                   std::function<void(std::string)> failed);
    void fit_web_view();
    void on_destroyed();

    // Goes after the window: the icon outlives its last use.
    std::optional<WindowIcon> m_icon;
    HWND m_window;
    bool m_destroyed = false;
    platform::ComPointer<ICoreWebView2Environment> m_environment;
    platform::ComPointer<ICoreWebView2Controller> m_controller;
    platform::ComPointer<ICoreWebView2> m_view;
    // Issued by web message, spent by the posts of call bodies: both on this thread.
    std::shared_ptr<bridge::BodyTickets> m_tickets = std::make_shared<bridge::BodyTickets>();
    std::shared_ptr<PageCallBodies> m_call_bodies;
};

} // namespace reeltwine::windows_shell
