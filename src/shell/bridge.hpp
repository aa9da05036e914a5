#pragma once

#include "commands/command.hpp"
#include "errors/result.hpp"
#include "shell/app_context.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;

namespace tavrel {

// The command channel between the page and the program, on the GTK main thread. A call
// from the page is checked (own origin, grants), then answered by a plug-in command of the
// shell or handed to the application's dispatcher; its reply may come from any thread and
// settles the page's promise once. Events go to the listeners the page registered.
class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    using Dispatch = std::function<void(Invocation)>;
    using Opener = std::function<Result<void, std::string>(std::string const&)>;

    Bridge(WebKitWebView* view, AppContext const& context, Dispatch dispatch, Opener opener);
    ~Bridge();
    Bridge(Bridge const&) = delete;
    Bridge& operator=(Bridge const&) = delete;

    // Registers the script message handler and starts taking calls.
    void attach(WebKitUserContentManager* content);

    // Sends the event to every listener of that name in the page. The events sent in one
    // pass of the main loop reach the page together, in order, in one task of its own, and
    // always before a reply settled after them.
    void emit(std::string const& event, json const& payload);
    // The page was replaced: its listeners went with it, and so do the events not sent yet.
    void forget_listeners();

    // Plug-in side of plugin:event|listen and unlisten.
    std::uint64_t listen(std::string event, double handler);
    void unlisten(std::uint64_t event_id);

    AppContext const& context() const { return m_context; }
    Opener const& opener() const { return m_opener; }

private:
    // References the bridge holds, each given back once when its owner goes.
    struct ObjectUnref {
        void operator()(void* object) const; // g_object_unref
    };
    struct ReplyUnref {
        void operator()(WebKitScriptMessageReply* reply) const;
    };
    template<typename T>
    using Owned = std::unique_ptr<T, ObjectUnref>;

    struct Pending {
        std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
        Owned<JSCContext> js;
    };
    struct Listener {
        std::string event;
        double handler;
    };

    static int on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void* self);
    void take_call(std::string const& message, bool from_app_origin, Responder respond);
    Responder responder_for(std::uint64_t call_id);
    void settle(std::uint64_t call_id, Reply const& reply);
    // Hands the page the events gathered since the last time.
    void send_events();

    WebKitWebView* m_view;
    Owned<WebKitUserContentManager> m_content;
    AppContext const& m_context;
    Dispatch m_dispatch;
    Opener m_opener;
    std::uint64_t m_next_call = 1;
    std::uint64_t m_next_event = 1;
    std::map<std::uint64_t, Pending> m_pending;
    std::map<std::uint64_t, Listener> m_listeners;
    json m_outgoing = json::array(); // [handler, message] pairs waiting for send_events
    bool m_send_posted = false;
};

}
