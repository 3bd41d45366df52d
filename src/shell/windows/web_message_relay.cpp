/*
 * Builds the relay script installed in each document and parses the strings it posts. The script
 * listens for reeltwine-invoke events on the document, checks the shape [id, command, args], and
 * posts "id command" or "id command\nargs"; strings from the window come back as reeltwine-answer
 * events. parse_web_message splits such a string, and leading_call_id recovers only the id from a
 * message too long to parse, so it can still be answered.
 */
#include "shell/windows/web_message_relay.h"

#include "shell/assets/asset_resolution.h"
#include "shell/bridge/page_scripts.h"

#include <algorithm>

namespace reeltwine::windows_shell {

namespace {

// The command is percent-encoded, so it cannot hold a space or line feed and the first line feed
// after the id marks where the arguments begin.
constexpr std::string_view relay_body = R"js((() => {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const doc = document;
  const post = webview.postMessage.bind(webview);
  const answer = (reply) => doc.dispatchEvent(new CustomEvent("reeltwine-answer", { detail: reply }));
  doc.addEventListener("reeltwine-invoke", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, command, args] = detail;
    if (!Number.isSafeInteger(id) || typeof command !== "string") return;
    if (typeof args !== "string" && args !== null) return;
    // A call body (null here) stays in the page's world: the window is asked for its ticket.
    post(id + " " + encodeURIComponent(command) + (args === null ? "" : "\n" + args));
  });
  webview.addEventListener("message", (event) => {
    if (typeof event.data === "string") answer(event.data);
  });
})();
)js";

// Sixteen digits cover every id that Number.isSafeInteger accepts, whose largest is
// 9007199254740991; a negative id fails here because '-' is not a digit.
bool is_call_id(std::string_view text)
{
    return !text.empty() && text.size() <= 16 &&
           std::all_of(text.begin(), text.end(), [](char character) { return character >= '0' && character <= '9'; });
}

} // namespace

std::string web_message_relay_script() { return for_app_top_level_only(relay_body); }

std::string for_app_top_level_only(std::string_view script)
{
    // The whole script becomes the body of the if, so it must be a single statement, as the
    // relay's wrapped arrow call is.
    return "if (window.top === window && location.protocol === \"" + std::string(bridge::app_scheme) +
           ":\" && location.host === \"app\") " + std::string(script);
}

Result<WebMessageCall> parse_web_message(std::string_view message)
{
    auto const space = message.find(' ');
    if (space == std::string_view::npos || !is_call_id(message.substr(0, space)))
        return Error{"a call is a command name and its arguments as JSON text"};
    // Searching from the space means, for "7 open%20file\n[1]", id "7", command "open file" and
    // arguments "[1]"; "7 open" has no arguments and asks for a ticket.
    auto const line_feed = message.find('\n', space);
    auto const command = message.substr(space + 1, line_feed == std::string_view::npos ? std::string_view::npos
                                                                                         : line_feed - space - 1);
    WebMessageCall call{.call_id = std::string(message.substr(0, space)), .command = percent_decode(command), .arguments = std::nullopt};
    // Empty text after the line feed still counts as arguments, so "7 x\n" is a routed call, not a
    // ticket request.
    if (line_feed != std::string_view::npos)
        call.arguments = std::string(message.substr(line_feed + 1));
    return call;
}

std::string leading_call_id(std::wstring_view message)
{
    std::string digits;
    // At most 16 digits plus the space are read: "123 cmd" gives "123", while " cmd", a non-digit,
    // or no space in 17 characters gives "0".
    for (wchar_t character : message.substr(0, 17)) {
        if (character == L' ')
            return digits.empty() ? "0" : digits;
        if (character < L'0' || character > L'9')
            return "0";
        digits += static_cast<char>(character);
    }
    return "0";
}

} // namespace reeltwine::windows_shell
