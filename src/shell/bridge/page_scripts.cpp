#include "shell/bridge/page_scripts.h"

#include "common/json_writer.h"
#include "shell/bridge/call_body.h"

namespace reeltwine::bridge {

namespace {

std::string js_string(std::string_view text)
{
    json::Writer writer;
    writer.string(text);
    return writer.take();
}

constexpr std::string_view page_world_body = R"js(
  const pending = new Map();
  let lastId = 0;
  const doc = document;
  const utf8 = new TextDecoder();
  // The JSON text at the front of a call body (see invoke below).
  const bodyText = (body) => {
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    return utf8.decode(body.subarray(4, 4 + view.getUint32(0, true)));
  };

  doc.addEventListener("reeltwine-answer", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, ok, body] = detail;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) {
      call.resolve(body);
      return;
    }
    const json = typeof body === "string" ? body : bodyText(body);
    let message = json;
    try {
      const parsed = JSON.parse(json);
      message = typeof parsed === "string" ? parsed : JSON.stringify(parsed);
    } catch (_) {}
    call.reject(new Error(message));
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string" || (typeof args !== "string" && !(args instanceof Uint8Array))) {
        reject(new TypeError("invoke takes a command name and its arguments as JSON text or as a call body"));
        return;
      }
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEvent("reeltwine-invoke", { detail: [id, command, args] }));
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

// Follows `const token = "...";`, `const callUrl = "...";` and `const bodyType = "...";`.
// The fetch, headers and events used here are this world's own: the page's script cannot
// replace them. An answer comes as JSON text, or as a call body when it holds byte arrays.
constexpr std::string_view relay_world_body = R"js(
  document.addEventListener("reeltwine-invoke", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, command, args] = detail;
    const binary = args instanceof Uint8Array;
    let settled = false;
    const answer = (ok, body) => {
      if (settled) return;
      settled = true;
      document.dispatchEvent(new CustomEvent("reeltwine-answer", { detail: [id, ok, body] }));
    };
    const failed = (error) => answer(false, JSON.stringify(String((error && error.message) || error)));
    const headers = { "X-Reeltwine-Token": token, "X-Reeltwine-Command": encodeURIComponent(command) };
    if (binary) headers["Content-Type"] = bodyType;
    Promise.resolve()
      .then(() => fetch(callUrl + encodeURIComponent(String(id)), {
        method: "POST",
        headers,
        body: args,
        cache: "no-store",
      }))
      .then(async (response) => {
        const outcome = response.headers.get("X-Reeltwine-Outcome");
        const body = response.headers.get("Content-Type") === bodyType
          ? new Uint8Array(await response.arrayBuffer()) : await response.text();
        if (outcome === "success" || outcome === "failure") answer(outcome === "success", body);
        else failed(new Error("the call was refused"));
      })
      .catch(failed);
  });
})();
)js";

} // namespace

std::string page_world_script(std::string_view ad_site_origin, LinkHandling links)
{
    std::string script = "(() => {\n  \"use strict\";\n  const adSiteOrigin = " + js_string(ad_site_origin) + ";";
    script += page_world_body;
    if (links == LinkHandling::OpenOtherOriginsWithOpener)
        script += link_handling_body;
    return script + "})();\n";
}

std::string relay_world_script(std::string_view token)
{
    std::string call_url = std::string(app_origin) + std::string(call_path);
    std::string script = "(() => {\n  \"use strict\";\n  const token = " + js_string(token) + ";\n  const callUrl = " +
                         js_string(call_url) + ";\n  const bodyType = " + js_string(call_body_content_type) + ";";
    return script + std::string(relay_world_body);
}

} // namespace reeltwine::bridge
