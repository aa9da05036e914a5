#pragma once

#include <string>

namespace tavrel {

// The name of the page's IPC global and of the script message handler behind it.
inline constexpr char const* ipc_global_name = "__TAVREL_IPC__";
inline constexpr char const* message_handler_name = "tavrel";

// Runs at document start in the top frame, before any page script. It installs
// window.__TAVREL_IPC__:
//   invoke(cmd, args = {}) -> Promise: resolves with the command's reply; rejects with the
//       AppError object ({code, message}) or with the shell's text. ArrayBuffer or typed
//       array args are sent as a raw byte payload.
//   transformCallback(fn, once = false) -> id: a function the shell may call back, e.g.
//       as the handler of plugin:event|listen; unregisterCallback(id) drops it.
//   deliver(json): used by the shell to run callbacks: json is an array of [callback id,
//       value] pairs, run in order in this one task.
//   app: {version, cloudBaseUrl, demo}, the program's version, the cloud service's built-in
//       base URL and whether the run is the demo against the service's local stand-in, frozen.
// and catches clicks on target="_blank" links to http(s), mailto and tel, which it hands to
// plugin:shell|open.
std::string bridge_script_source(std::string const& version, std::string const& cloud_base_url, bool demo);

}
