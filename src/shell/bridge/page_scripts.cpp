#include "shell/bridge/page_scripts.h"

#include "common/json_writer.h"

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

  doc.addEventListener("reeltwine-answer", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, ok, json] = detail;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) {
      call.resolve(json);
      return;
    }
    let message = json;
    try {
      const parsed = JSON.parse(json);
      message = typeof parsed === "string" ? parsed : JSON.stringify(parsed);
    } catch (_) {}
    call.reject(new Error(message));
  });

  function invoke(command, argsJson) {
    return new Promise((resolve, reject) => {
      if (typeof command !== "string" || typeof argsJson !== "string") {
        reject(new TypeError("invoke takes a command name and its arguments as JSON text"));
        return;
      }
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEvent("reeltwine-invoke", { detail: [id, command, argsJson] }));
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

// Follows `const token = "...";` and `const callUrl = "...";`. The fetch, headers and
// events used here are this world's own: the page's script cannot replace them.
constexpr std::string_view relay_world_body = R"js(
  document.addEventListener("reeltwine-invoke", (event) => {
    const detail = event.detail;
    if (!Array.isArray(detail) || detail.length !== 3) return;
    const [id, command, argsJson] = detail;
    let settled = false;
    const answer = (ok, json) => {
      if (settled) return;
      settled = true;
      document.dispatchEvent(new CustomEvent("reeltwine-answer", { detail: [id, ok, json] }));
    };
    const failed = (error) => answer(false, JSON.stringify(String((error && error.message) || error)));
    Promise.resolve()
      .then(() => fetch(callUrl + encodeURIComponent(String(id)), {
        method: "POST",
        headers: { "X-Reeltwine-Token": token, "X-Reeltwine-Command": encodeURIComponent(command) },
        body: argsJson,
        cache: "no-store",
      }))
      .then(async (response) => {
        const outcome = response.headers.get("X-Reeltwine-Outcome");
        const json = await response.text();
        if (outcome === "success" || outcome === "failure") answer(outcome === "success", json);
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
                         js_string(call_url) + ";";
    return script + std::string(relay_world_body);
}

} // namespace reeltwine::bridge
