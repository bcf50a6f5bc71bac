/*
 * Builds the JavaScript that joins a page to the native side. The first script installs a frozen
 * bridge object: its requests go out as JSON text and settle a promise from the reply, rejecting
 * when "ok" is false. The second hands that object a batch of pushes, giving each push to the
 * subscribed listeners in turn; one that throws is logged and stops no other.
 */
#include "shell/user_script.hpp"

#include "core/json.hpp"
#include "platform/paths.hpp"

namespace tarnwick::shell {
namespace {

// Requests travel as JSON text (so a Channel's toJSON shapes its argument)
// and come back as JSON text {"ok": bool, "value": ...}.
constexpr const char* kBridge = R"JS(
(() => {
  if (window.__tarnwick) return;
  const handler = window.webkit.messageHandlers.tarnwick;
  const listeners = [];
  const bridge = {
    request(message) {
      return handler.postMessage(JSON.stringify(message)).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.value;
      });
    },
    subscribe(listener) {
      listeners.push(listener);
    },
  };
  Object.defineProperty(bridge, "label", { value: LABEL, enumerable: true });
  Object.defineProperty(bridge, "pathSeparators", { value: SEPARATORS, enumerable: true });
  Object.defineProperty(bridge, "__receive", {
    value(batch) {
      for (const push of batch) {
        for (const listener of listeners.slice()) {
          try {
            listener(push);
          } catch (error) {
            console.error(error);
          }
        }
      }
    },
  });
  Object.defineProperty(window, "__tarnwick", { value: Object.freeze(bridge) });
})();
)JS";

}  // namespace

std::string bridge_user_script(const std::string& label) {
  // Each placeholder is swapped for a JSON string, quotes and escapes included, so a label such as
  // main reads "main" in the script; 5 and 10 are the placeholders' lengths.
  std::string script = kBridge;
  script.replace(script.find("LABEL"), 5, Json(label).dump());
  script.replace(script.find("SEPARATORS"), 10, Json(std::string(platform::path_separators())).dump());
  return script;
}

std::string bridge_push_script(const std::string& batch_json) {
  // Does nothing in a document without the bridge.
  return "window.__tarnwick && window.__tarnwick.__receive(" + batch_json + ");";
}

}  // namespace tarnwick::shell
