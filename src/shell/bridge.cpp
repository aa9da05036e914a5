/*
 * Carries the page's calls to the program and its replies and events back. on_message files the
 * reply object under a new id; take_call parses the message and, as the permissions decide,
 * refuses it, runs a plugin command or dispatches it; the responder then posts settle to the main
 * loop. emit gathers events that send_events delivers in one batch. The maps and the batch have no
 * lock, so only the responder may be used from other threads. Posted work holds weak references,
 * so a shared_ptr must own the bridge.
 */
#include "shell/bridge.hpp"

#include "shell/asset_scheme.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugin_commands.hpp"

#include <webkit2/webkit2.h>

namespace tavrel {

namespace {

std::string reply_text(Reply const& reply)
{
    json out = json::object();
    switch (reply.kind) {
    case Reply::Kind::Ok:
        out["ok"] = true;
        out["value"] = reply.value;
        break;
    case Reply::Kind::Error:
        out["ok"] = false;
        out["error"] = reply.value;
        break;
    case Reply::Kind::Rejected:
        out["ok"] = false;
        out["error"] = reply.text;
        break;
    }
    // Invalid UTF-8 is replaced here; by default dump would throw on it and the page would get no
    // reply.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Empty `args` marks a raw call, which differs from a call without arguments: that one gets an
// empty object.
struct Call {
    std::string name;
    std::optional<json> args;
};

// {"cmd": name, "args": value} or {"cmd": name, "raw": true}, as the IPC global sends it.
std::optional<Call> parse_call(std::string const& message)
{
    // The program reads no JSON nested deeper than 127 levels; a deeper call is refused here,
    // before anything walks the tree recursively (writing it out for the program would).
    bool too_deep = false;
    json parsed = json::parse(
        message, [&](int depth, json::parse_event_t, json&) { return !(too_deep = too_deep || depth > 127); }, false);
    // A value refused by the callback is merely dropped from its parent, so the rest could still
    // parse as an object; the flag is what tells that the call was too deep. The parser is told
    // not to throw, so bad text shows up as discarded.
    if (too_deep || parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string())
        return std::nullopt;
    Call call { cmd->get<std::string>(), json::object() };
    if (auto raw = parsed.find("raw"); raw != parsed.end() && *raw == true)
        call.args = std::nullopt;
    else if (auto args = parsed.find("args"); args != parsed.end())
        call.args = *args;
    return call;
}

}

void Bridge::ObjectUnref::operator()(void* object) const
{
    g_object_unref(object);
}

void Bridge::ReplyUnref::operator()(WebKitScriptMessageReply* reply) const
{
    webkit_script_message_reply_unref(reply);
}

namespace {

// A failed call gives null, for which unique_ptr runs no deleter, and the null error pointer lets
// the failure pass.
void drop_result(GObject* view, GAsyncResult* result, gpointer)
{
    // The value the call gave, owned here and let go at once.
    std::unique_ptr<JSCValue, void (*)(gpointer)>
        value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr),
            g_object_unref);
}

}

Bridge::Bridge(WebKitWebView* view, AppContext const& context, Dispatch dispatch, Opener opener)
    : m_view(view)
    , m_context(context)
    , m_dispatch(std::move(dispatch))
    , m_opener(std::move(opener))
{
}

Bridge::~Bridge()
{
    // The signal holds a bare pointer to this bridge, so it must be disconnected before the bridge
    // goes. The reference taken in attach keeps the manager alive until then.
    if (m_content)
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
}

void Bridge::attach(WebKitUserContentManager* content)
{
    m_content.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
    std::string signal = std::string("script-message-with-reply-received::") + message_handler_name;
    // Connected before the handler is registered, so that no message can arrive unheard.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
}

int Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void* data)
{
    auto* self = static_cast<Bridge*>(data);
    std::uint64_t id = self->m_next_call++;
    Pending pending;
    // The reply and its script context are needed after this handler returns, perhaps much later,
    // so a reference to each is held until settle erases the entry.
    pending.reply.reset(webkit_script_message_reply_ref(reply));
    pending.js.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    self->m_pending.emplace(id, std::move(pending));
    // The origin comes from the view's own address, not from anything the message says.
    char const* uri = webkit_web_view_get_uri(self->m_view);
    bool from_app_origin = uri && is_app_origin(uri);
    std::string message;
    // A value that is not a string leaves the message empty; that fails to parse, so the page
    // still gets a rejection.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    self->take_call(message, from_app_origin, self->responder_for(id));
    // TRUE tells WebKit that the reply is taken care of, even if it comes later.
    return TRUE;
}

void Bridge::take_call(std::string const& message, bool from_app_origin, Responder respond)
{
    auto call = parse_call(message);
    if (!call) {
        respond(Reply::rejected("the window shell could not read the call"));
        return;
    }
    auto decision = m_context.permissions.check(call->name, m_context.main_window.label, from_app_origin);
    switch (decision.route) {
    case CallDecision::Route::Refused: respond(Reply::rejected(decision.refusal)); return;
    // A plugin command runs to its end here, while an application call may keep the responder and
    // answer later.
    case CallDecision::Route::Plugin: respond(run_plugin_command(*this, call->name, call->args)); return;
    case CallDecision::Route::Application:
        m_dispatch(Invocation { call->name, std::move(call->args), std::move(respond) });
        return;
    }
}

// The reply may come from any thread, once; it reaches the page through the main loop, and
// not at all when the window is gone.
Responder Bridge::responder_for(std::uint64_t call_id)
{
    std::weak_ptr<Bridge> weak = weak_from_this();
    return [weak, call_id](Reply reply) {
        post_to_main([weak, call_id, reply = std::move(reply)] {
            if (auto bridge = weak.lock())
                bridge->settle(call_id, reply);
        });
    };
}

void Bridge::settle(std::uint64_t call_id, Reply const& reply)
{
    // Events gathered so far go out first, so that a reply does not get ahead of those emitted
    // before it.
    send_events();
    auto it = m_pending.find(call_id);
    // A second reply to the same call finds no entry and is dropped, since the first one erased
    // it.
    if (it == m_pending.end())
        return;
    auto text = reply_text(reply);
    Owned<JSCValue> value(jsc_value_new_string(it->second.js.get(), text.c_str()));
    webkit_script_message_reply_return_value(it->second.reply.get(), value.get());
    m_pending.erase(it);
}

std::uint64_t Bridge::listen(std::string event, double handler)
{
    std::uint64_t id = m_next_event++;
    m_listeners.emplace(id, Listener { std::move(event), handler });
    return id;
}

void Bridge::unlisten(std::uint64_t event_id)
{
    m_listeners.erase(event_id);
}

void Bridge::forget_listeners()
{
    m_listeners.clear();
    // Gathered events name handlers that were just forgotten, so they are dropped too. A send
    // already posted then finds an empty batch and does nothing.
    m_outgoing = json::array();
}

// The events of one pass go to the page in one call: a script call per event made the page
// run (and draw) once per token, so the first token waited for the others.
void Bridge::emit(std::string const& event, json const& payload)
{
    // Each matching listener gets an entry of its own, so one event with two listeners adds two;
    // without a listener the event is lost.
    for (auto const& [id, listener] : m_listeners) {
        if (listener.event != event)
            continue;
        m_outgoing.push_back(
            json::array({ listener.handler, json { { "event", event }, { "id", id }, { "payload", payload } } }));
    }
    // While a send is posted, further events just join the batch it will take.
    if (m_outgoing.empty() || m_send_posted)
        return;
    m_send_posted = true;
    std::weak_ptr<Bridge> weak = weak_from_this();
    post_to_main([weak] {
        if (auto bridge = weak.lock())
            bridge->send_events();
    });
}

void Bridge::send_events()
{
    // Cleared even when there is nothing to send, or emit would never post again. settle may have
    // emptied the batch before the posted send runs.
    m_send_posted = false;
    if (m_outgoing.empty())
        return;
    auto text = m_outgoing.dump(-1, ' ', false, json::error_handler_t::replace);
    m_outgoing = json::array();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // The batch travels as a string argument rather than as part of the script's source, so its
    // text needs no escaping.
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(m_view, "window.__TAVREL_IPC__.deliver(batch);", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, drop_result, nullptr);
}

}
