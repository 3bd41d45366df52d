#pragma once

#include <string>
#include <string_view>

namespace reeltwine::bridge {

// The contract the page codes against. In the application's own top-level page only,
// `window.__REELTWINE__` is a frozen, read-only object with
//   invoke(command: string, args: string | Uint8Array): Promise<string | Uint8Array>
//     takes the arguments as JSON text or as a call body (call_body.h: JSON text with its
//     byte arrays as raw bytes beside it); resolves with the result's JSON text, or with
//     its call body when the result holds byte arrays. Rejects with an Error whose
//     message is the error text. Plugin commands use the same door
//     ("plugin:opener|open_url", {"url"}).
//   adSiteOrigin: string (the setting ad_site_origin).
// Calls cross as JSON strings or bodies of bytes, never as JavaScript objects. The page
// world hands each call to a relay in an isolated script world through DOM events on its
// own document, which no frame of another origin can reach. The relay hands a call with
// JSON text to a message handler only its world holds, as one string with the run's
// token (call_message.h), and gets the answer back as one string: no script is evaluated
// per answer, however large. The token is made afresh for each run and written only into
// the relay's script: the page's own world and every frame never see it.
// A call body does not cross into the relay's world, where its bytes would be copied: the
// relay asks the handler, with the token, for a ticket good for that one call
// (body_tickets.h), and the page's world posts the body to the app's own scheme with it,
// getting the answer as the response's body. A ticket gives the page's world no more than
// the call it asked `invoke` for.

// Scheme and origin the page is served from.
inline constexpr std::string_view app_scheme = "reeltwine";
inline constexpr std::string_view app_origin = "reeltwine://app";
inline constexpr std::string_view app_start_url = "reeltwine://app/index.html";
// The address of one of the app's own pages ("index.html").
std::string app_page_url(std::string_view page);
// Whether an address is one of the app's own pages.
bool is_app_address(std::string_view address);
// User-script URL pattern of the app's own pages.
inline constexpr std::string_view app_url_pattern = "reeltwine://app/*";

// The isolated script world that alone knows the run's token, and its message handler.
inline constexpr std::string_view relay_world_name = "reeltwine-bridge";
inline constexpr std::string_view message_handler_name = "reeltwine";

// Call bodies are POSTed under this path of the app's origin, followed by the call's id,
// with the command name (percent-encoded) and the call's ticket in headers. The answer is
// the body of the response; its outcome is in a header, "success" or "failure".
inline constexpr std::string_view call_path = "/__bridge/";
inline constexpr std::string_view ticket_header = "X-Reeltwine-Ticket";
inline constexpr std::string_view command_header = "X-Reeltwine-Command";
inline constexpr std::string_view outcome_header = "X-Reeltwine-Outcome";

enum class LinkHandling { LeaveToThePage, OpenOtherOriginsWithOpener };

// Script for the page's own world: defines window.__REELTWINE__ and, when asked, hands
// links to other origins (new-window clicks, or Ctrl/Shift held) to the opener.
std::string page_world_script(std::string_view ad_site_origin, LinkHandling links);

// Script for the isolated world: relays calls between the page and the message handler,
// proving each with `token`.
std::string relay_world_script(std::string_view token);

} // namespace reeltwine::bridge
