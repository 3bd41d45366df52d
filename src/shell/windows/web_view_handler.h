#pragma once

#include "shell/windows/com_object.h"

#include <functional>

namespace reeltwine::windows_shell {

// How often a handler's body runs: a completion once (a web view that calls back twice
// gets nothing the second time), an event handler on every event.
enum class Calls { Once, Every };

// A COM object for one of the web view's callbacks: `Handler` is the SDK's interface, whose
// one method is Invoke(Arguments...). The body runs on the thread that the web view calls
// back on, the window's thread.
template<Calls calls, typename Handler, typename... Arguments>
class WebViewHandler final : public ComObject<Handler> {
public:
    using Body = std::function<HRESULT(Arguments...)>;

    // Hands out the first reference: the caller passes it on and releases it.
    static Handler* create(IID const& interface_id, Body body) { return new WebViewHandler(interface_id, std::move(body)); }

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override
    {
        if (!m_body)
            return S_OK;
        if constexpr (calls == Calls::Every)
            return m_body(arguments...);
        Body body = std::move(m_body);
        m_body = nullptr;
        return body(arguments...);
    }

private:
    WebViewHandler(IID const& interface_id, Body body) : ComObject<Handler>({interface_id}), m_body(std::move(body)) {}
    ~WebViewHandler() = default;

    Body m_body;
};

template<typename Handler, typename... Arguments>
using CompletionHandler = WebViewHandler<Calls::Once, Handler, Arguments...>;
template<typename Handler, typename... Arguments>
using EventHandler = WebViewHandler<Calls::Every, Handler, Arguments...>;

} // namespace reeltwine::windows_shell
