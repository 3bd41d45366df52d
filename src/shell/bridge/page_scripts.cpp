/*
 * Builds the two JavaScript user scripts of the page bridge by putting a few `const` declarations,
 * each value quoted by js_string, in front of fixed script bodies. The page-world script opens an
 * IIFE, declares adSiteOrigin, callUrl and bodyType, adds the body that defines invoke and, when
 * asked, the link handler, then closes the IIFE itself. The relay script declares token and
 * handlerName and adds a body that closes its own IIFE. Each body uses names declared only in its
 * prefix, so a prefix and its body must change together.
 */
#include "shell/bridge/page_scripts.h"

#include "common/json_writer.h"
#include "shell/bridge/call_body.h"

namespace reeltwine::bridge {

namespace {

// Quotes text as one JSON string value, which JavaScript also reads as a string literal, so a
// quote or backslash in a setting or token cannot end the literal early: a"b is written as "a\"b".
std::string js_string(std::string_view text)
{
    json::Writer writer;
    writer.string(text);
    return writer.take();
}

// Runs inside the IIFE that page_world_script opens and uses its adSiteOrigin, callUrl and
// bodyType; it leaves the IIFE open so link_handling_body can follow and still see doc and invoke.
// pending holds each call from invoke until settle deletes it; ids start at 1 through ++lastId. A
// call with a body stays pending across the "t" reply, and postBody clears call.body so a second
// ticket for the same id settles the call instead of posting again.
constexpr std::string_view page_world_body = R"js(
  const pending = new Map();
  let lastId = 0;
  const doc = document;
  const fromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64.bind(Uint8Array)
    : (text) => {
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes;
      };

  // The page's own fetch, taken before the page's scripts run, so that none stands in its place.
  const post = window.fetch.bind(window);

  // A reply is a string: its first character tells whether the result's JSON text ("s"),
  // its call body in Base64 ("b"), the failure's JSON text ("f") or the ticket to post the
  // call's body with ("t") follows; or a call body as bytes.
  const settle = (id, reply) => {
    const call = pending.get(id);
    if (!call) return;
    if (reply instanceof Uint8Array) {
      pending.delete(id);
      call.resolve(reply);
      return;
    }
    const kind = reply[0];
    const rest = reply.slice(1);
    if (kind === "t" && call.body) {
      postBody(id, call, rest);
      return;
    }
    pending.delete(id);
    if (kind === "s") {
      call.resolve(rest);
      return;
    }
    if (kind === "b") {
      call.resolve(fromBase64(rest));
      return;
    }
    let message = rest;
    try {
      const parsed = JSON.parse(rest);
      message = typeof parsed === "string" ? parsed : JSON.stringify(parsed);
    } catch (_) {}
    call.reject(new Error(message));
  };

  const failure = (error) => "f" + JSON.stringify(String((error && error.message) || error));

  function postBody(id, call, ticket) {
    const body = call.body;
    call.body = null; // one ticket, one post
    post(callUrl + encodeURIComponent(String(id)), {
      method: "POST",
      headers: { "X-Reeltwine-Ticket": ticket, "X-Reeltwine-Command": encodeURIComponent(call.command), "Content-Type": bodyType },
      body,
      cache: "no-store",
    })
      .then(async (response) => {
        const outcome = response.headers.get("X-Reeltwine-Outcome");
        if (outcome !== "success" && outcome !== "failure") return settle(id, failure("the call was refused"));
        if (response.headers.get("Content-Type") === bodyType) settle(id, new Uint8Array(await response.arrayBuffer()));
        else settle(id, (outcome === "success" ? "s" : "f") + await response.text());
      })
      .catch((error) => settle(id, failure(error)));
  }

  // From the relay: the call's id, a space and the reply (call_message.h); a plain string
  // passes between the worlds as it is, where an object is copied whole. An answer may also
  // come as [id, call body as bytes].
  doc.addEventListener("reeltwine-answer", (event) => {
    const detail = event.detail;
    if (typeof detail === "string") {
      const space = detail.indexOf(" ");
      settle(Number(detail.slice(0, space)), detail.slice(space + 1));
    } else if (Array.isArray(detail) && detail.length === 2 && detail[1] instanceof Uint8Array) {
      settle(detail[0], detail[1]);
    }
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string" || (typeof args !== "string" && !(args instanceof Uint8Array))) {
        reject(new TypeError("invoke takes a command name and its arguments as JSON text or as a call body"));
        return;
      }
      const id = ++lastId;
      const isBody = typeof args !== "string";
      pending.set(id, { resolve, reject, command, body: isBody ? args : null });
      // A call body stays here; the relay is asked for its ticket (null in the place of the arguments).
      doc.dispatchEvent(new CustomEvent("reeltwine-invoke", { detail: [id, command, isBody ? null : args] }));
    });
  }

  Object.defineProperty(window, "__REELTWINE__", {
    value: Object.freeze({ invoke, adSiteOrigin }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

)js";

constexpr std::string_view link_handling_body = R"js(
  // Links that would leave the page (a new window, or Ctrl/Shift held) to another
  // origin open in the user's default application instead.
  const openerSchemes = ["http:", "https:", "mailto:", "tel:"];
  doc.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!anchor) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, location.href);
    } catch (_) {
      return;
    }
    if (url.protocol === location.protocol && url.host === location.host) return;
    if (!openerSchemes.includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", JSON.stringify({ url: url.href })).catch((error) =>
      console.error("Failed to open link:", error.message));
  });
)js";

// Follows `const token = "...";` and `const handlerName = "...";`. The handler, headers and
// events used here are this world's own: the page's script cannot replace them. A call with
// JSON text goes to the message handler as one string and its reply comes back as one
// string; for a call body (null here) the handler's reply is the ticket to post it with.
constexpr std::string_view relay_world_body = R"js(
  const handler = window.webkit.messageHandlers[handlerName];
  const messageHead = token + " ";
  document.addEventListener("reeltwine-invoke", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, command, args] = detail;
    if (!Number.isSafeInteger(id) || typeof command !== "string" || (typeof args !== "string" && args !== null)) return;
    // `reply`: as the handler gives it, with the id in front (call_message.h).
    const answer = (reply) => document.dispatchEvent(new CustomEvent("reeltwine-answer", { detail: reply }));
    const failed = (error) => answer(id + " f" + JSON.stringify(String((error && error.message) || error)));
    const message = messageHead + id + " " + encodeURIComponent(command) + (args === null ? "" : "\n" + args);
    handler.postMessage(message).then(answer, failed);
  });
})();
)js";

} // namespace

std::string app_page_url(std::string_view page) { return std::string(app_origin) + "/" + std::string(page); }

bool is_app_address(std::string_view address)
{
    return address.starts_with(app_origin) && address.substr(app_origin.size()).starts_with('/');
}

std::string page_world_script(std::string_view ad_site_origin, LinkHandling links)
{
    std::string script = "(() => {\n  \"use strict\";\n  const adSiteOrigin = " + js_string(ad_site_origin) +
                         ";\n  const callUrl = " + js_string(std::string(app_origin) + std::string(call_path)) +
                         ";\n  const bodyType = " + js_string(call_body_content_type) + ";";
    script += page_world_body;
    // The link handler is added only for OpenOtherOriginsWithOpener; with LeaveToThePage, clicks
    // are never intercepted.
    if (links == LinkHandling::OpenOtherOriginsWithOpener)
        script += link_handling_body;
    // Closes the IIFE opened above, after the optional link body, so both bodies share one scope.
    return script + "})();\n";
}

std::string relay_world_script(std::string_view token)
{
    // The token appears only in this script, which is meant for the relay's isolated world.
    std::string script = "(() => {\n  \"use strict\";\n  const token = " + js_string(token) +
                         ";\n  const handlerName = " + js_string(message_handler_name) + ";";
    // Nothing follows the body, because relay_world_body ends with its own `})();`.
    return script + std::string(relay_world_body);
}

} // namespace reeltwine::bridge
