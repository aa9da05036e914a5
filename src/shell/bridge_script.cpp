/*
 * Holds the script that gives the page its command channel and fills in the program's facts. In
 * the page, a call becomes JSON text for the native handler, and the reply text settles the
 * promise by its ok flag. Callbacks stay in a map under increasing ids, so the native side names a
 * function by number, and an id dropped meanwhile is skipped. The script stops at once when the
 * global is already there or the handler is missing.
 */
#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace tavrel {

namespace {

// The script; "@APP@" stands for the frozen facts object.
constexpr char const* script_text = R"JS((() => {
  'use strict';
  if (window.__TAVREL_IPC__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.tavrel)
    return;
  const handler = window.webkit.messageHandlers.tavrel;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  let nextCallback = 1;

  function invoke(cmd, args = {}) {
    let message;
    try {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = stringify(raw ? { cmd: String(cmd), raw: true } : { cmd: String(cmd), args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((text) => {
      if (typeof text !== 'string')
        throw 'the window shell gave no reply to ' + cmd;
      const reply = parse(text);
      if (reply.ok)
        return reply.value;
      throw reply.error;
    });
  }

  function transformCallback(callback, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A batch of [callback id, message] pairs: every one runs now, in order, in this one task,
  // so events sent before a command's reply reach the page before it, and a burst of events
  // (a reply's tokens) is drawn once.
  function deliver(json) {
    for (const [id, message] of parse(json)) {
      const entry = callbacks.get(id);
      if (!entry)
        continue;
      if (entry.once)
        callbacks.delete(id);
      try {
        entry.callback(message);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__TAVREL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliver, app: Object.freeze(@APP@) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank')
      return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href))
      return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch(() => {});
  });
})();
)JS";

}

std::string bridge_script_source(std::string const& version, std::string const& cloud_base_url, bool demo)
{
    // JSON text is also a valid JavaScript expression, so dump() does the quoting and escaping the
    // script needs: version 1.2 gives "version":"1.2" inside the braces.
    std::string const app = nlohmann::ordered_json { { "version", version }, { "cloudBaseUrl", cloud_base_url },
        { "demo", demo } }.dump();
    std::string source = script_text;
    // 5 is the length of the marker, which has to stay in the script exactly once: only the first
    // is replaced, and with none find gives npos and replace throws.
    source.replace(source.find("@APP@"), 5, app);
    return source;
}

}
