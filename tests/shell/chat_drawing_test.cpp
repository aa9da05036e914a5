// What the window draws again when a message is sent, read from the view's own draws (the
// areas GTK is asked to draw), with the built interface and the real commands: a send changes
// the message box, its buttons and the list's end, and draws those, not the whole window or
// the whole list; a first send in a new chat draws its messages and the box, not the page from
// them down to the window's foot. With WebKit's CPU rendering every pixel drawn again costs
// time before the reply's first word can be drawn.
#include "window_harness.hpp"

#include "support/command_call.hpp"
#include "support/installed_models.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace tavrel;
using namespace tavrel::test;
using nlohmann::json;

struct Rect {
    double x, y, width, height;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Every area the view draws, as GTK hands it to the view.
class DrawnAreas {
public:
    explicit DrawnAreas(WebKitWebView* view)
        : m_view(view)
        , m_handler(g_signal_connect(view, "draw", G_CALLBACK(on_draw), this))
    {
    }
    ~DrawnAreas() { g_signal_handler_disconnect(m_view, m_handler); }

    std::vector<Rect> const& areas() const { return m_areas; }

private:
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self)
    {
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        for (int i = 0; list && i < list->num_rectangles; ++i) {
            auto const& r = list->rectangles[i];
            static_cast<DrawnAreas*>(self)->m_areas.push_back({ r.x, r.y, r.width, r.height });
        }
        cairo_rectangle_list_destroy(list);
        return FALSE;
    }

    WebKitWebView* m_view;
    gulong m_handler;
    std::vector<Rect> m_areas;
};

// Once armed, holds the next reply's stream at its first event until resumed, so that what is
// drawn after Enter is the send's own change. It can be armed again for a later send.
class HeldReply {
public:
    void arm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_held = false;
        ++m_round;
    }
    void watch(std::string const& event)
    {
        if (event != "chat-token")
            return;
        std::unique_lock lock(m_mutex);
        if (!m_armed || m_held)
            return;
        m_held = true;
        m_armed = false;
        auto const round = m_round;
        m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_resumed >= round; });
    }
    bool held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void resume()
    {
        {
            std::lock_guard lock(m_mutex);
            m_resumed = m_round;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_held = false;
    unsigned m_round = 0;
    unsigned m_resumed = 0;
};

// The message box, typed into as a user types (with the focus, React told by an input event),
// and Enter pressed in it.
std::string const BOX_KIT = R"js(
const box = () => document.querySelector('[aria-label="Chat message input"]');
const type = (text) => {
  box().focus();
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box(), text);
  box().dispatchEvent(new Event('input', { bubbles: true }));
};
const welcomeShown = () => [...document.querySelectorAll('h2')].some(
  (h) => h.textContent === 'How can I help you today?' && getComputedStyle(h).visibility === 'visible');
const enter = () => box().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
)js";

// Waits for the page's next frames and the end of its transitions (the recent chats' panel
// eases a change in over 300 ms), so that what they changed has been drawn.
void let_page_draw(TestWindow& t)
{
    t.run_js(R"js(
const frame = () => new Promise((done) => requestAnimationFrame(done));
for (let i = 0; i < 3; i++) await frame();
for (let i = 0; i < 300 && document.getAnimations().some((a) => a instanceof CSSTransition); i++) await frame();
return true;
)js");
    spin_for(std::chrono::milliseconds(100));
}

std::string describe(std::vector<Rect> const& areas)
{
    std::string text;
    for (auto const& r : areas)
        text += " [" + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width))
            + "x" + std::to_string(int(r.height)) + "]";
    return text;
}

// Presses Enter in the box once the page has drawn what came before, and gives back every area
// the view drew until the reply, held at its first event, had begun and the page had drawn
// that (nothing when the reply did not begin).
std::vector<Rect> areas_drawn_by_enter(TestWindow& t, HeldReply& reply)
{
    let_page_draw(t);
    reply.arm();
    DrawnAreas drawn(t.window().view());
    if (t.run_js(BOX_KIT + "enter(); return true;") != true || !spin_until([&] { return reply.held(); }))
        return {};
    let_page_draw(t);
    return drawn.areas();
}

TEST(ChatDrawing, ASendDrawsTheBoxAndTheNewMessagesNotTheWindowOrTheWholeList)
{
    PipedChild cloud(TAVREL_FAKE_CLOUD, { "--account", "ada@example.com:correct horse" });
    std::string const cloud_port = cloud.read_line().value_or("0");
    ASSERT_NE(cloud_port, "0") << "the cloud stand-in did not start";
    uint16_t const llama_port = free_port();
    PipedChild llama(fake_llama_server_path(),
        { "--model", "/nowhere/stand-in.gguf", "--host", "127.0.0.1", "--port", std::to_string(llama_port),
            "--ctx-size", "2048", "--threads", "1" });
    ASSERT_TRUE(wait_until_listening(llama_port));

    HeldReply reply;
    ProgramSetup setup;
    setup.config.runtime.host = "127.0.0.1";
    setup.config.runtime.port = llama_port;
    setup.cloud_base_url = "http://127.0.0.1:" + cloud_port;
    setup.on_event = [&](std::string const& event, nlohmann::ordered_json const&) { reply.watch(event); };
    TestWindow t(embedded_assets(), std::move(setup));
    struct ResumeAtEnd {
        HeldReply& reply;
        ~ResumeAtEnd() { reply.resume(); }
    } resume_at_end { reply };
    ASSERT_TRUE(t.wait_loaded());
    // No session yet: the guard sends the page to Sign In. Signed in meanwhile, the window's
    // start page opened again finds the session.
    ASSERT_TRUE(spin_until([&] { return t.run_js("return location.pathname;") == "/sign-in"; }));
    auto const signed_in
        = call_command(t.state(), "sign_in", { { "email", "ada@example.com" }, { "password", "correct horse" } });
    ASSERT_EQ(signed_in.kind, Reply::Kind::Ok) << signed_in.text;
    ASSERT_TRUE(insert_installed_model(*t.state()->db,
        { .id = "chat", .local_path = "/nowhere/chat.gguf", .name = "Chat Model" }));
    ASSERT_TRUE(t.open_start_page());
    ASSERT_TRUE(spin_until([&] {
        return t.run_js("return !!document.querySelector('button[aria-label^=\"Select AI model\"]')"
                        "?.textContent.includes('Chat Model');")
            == true;
    })) << t.run_js("return document.body.innerText;");

    // A first exchange, stored once its reply has ended; the next message of the same chat is
    // written in the box, which keeps the focus.
    ASSERT_EQ(t.run_js(BOX_KIT
                      + "type(arg); await new Promise((done) => requestAnimationFrame(done)); enter(); return true;",
                  "Hello"),
        true);
    // The messages stored of the one conversation there is (none while there is none).
    auto const stored_messages = [&]() -> size_t {
        auto const listed = call_command(t.state(), "get_conversations", json::object());
        if (listed.kind != Reply::Kind::Ok || listed.value.size() != 1)
            return 0;
        auto const stored
            = call_command(t.state(), "get_conversation", { { "conversationId", listed.value[0]["id"] } });
        return stored.kind == Reply::Kind::Ok ? stored.value["messages"].size() : 0;
    };
    ASSERT_TRUE(spin_until([&] { return stored_messages() == 2; })) << "the first reply was not stored";
    // The recent chats beside the list name the chat (the list makes room for them).
    ASSERT_TRUE(spin_until([&] {
        return t.run_js(
                   "return document.querySelectorAll('nav[aria-label=\"Recent Chats\"] [data-recent-row]').length;")
            == 1;
    })) << t.run_js("return document.body.innerText;");
    auto const places = t.run_js(BOX_KIT + R"js(
type('Write it');
const nav = document.querySelector('nav[aria-label="Main navigation"]').getBoundingClientRect();
const list = document.querySelector('[aria-label="Chat messages"]').getBoundingClientRect();
return { sidebarRight: nav.right, listLeft: list.left, listTop: list.top };
)js");
    ASSERT_TRUE(places.is_object()) << places;
    auto const drawn = areas_drawn_by_enter(t, reply);

    auto const sent = t.run_js(BOX_KIT + R"js(
const rows = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
return { rows: rows.length, value: box().value, focused: document.activeElement === box(), caret: box().selectionStart };
)js");
    // The message went out and the box is empty, with the focus and its caret, ready for the next.
    EXPECT_EQ(sent, json({ { "rows", 4 }, { "value", "" }, { "focused", true }, { "caret", 0 } }));
    ASSERT_FALSE(drawn.empty()) << "nothing was drawn after Enter";
    for (Rect const& area : drawn) {
        EXPECT_GE(area.x, places["sidebarRight"].get<double>() - 1) << "the window was drawn again:" << describe(drawn);
        EXPECT_FALSE(area.contains(places["listLeft"].get<double>() + 1, places["listTop"].get<double>() + 1))
            << "the whole list was drawn again:" << describe(drawn);
    }

    // A first send in a new chat: the welcome goes and the first messages come, in the list
    // beside the recent chats, while the box empties; that is what is drawn, not the page from
    // the messages down to the window's foot.
    reply.resume();
    ASSERT_TRUE(spin_until([&] { return stored_messages() == 4; })) << "the second reply was not stored";
    let_page_draw(t);
    ASSERT_EQ(t.run_js("document.querySelector('button[aria-label=\"Start new chat\"]').click(); return true;"), true);
    let_page_draw(t);
    auto const fresh = t.run_js(BOX_KIT + R"js(
type('Write it');
const rows = document.querySelector('[aria-label="Chat messages"] > [role=none]').getBoundingClientRect();
const form = box().closest('form').getBoundingClientRect();
return { welcome: welcomeShown(), rowsLeft: rows.left, formBottom: form.bottom };
)js");
    ASSERT_TRUE(fresh.is_object() && fresh["welcome"] == true) << fresh;
    auto const first_drawn = areas_drawn_by_enter(t, reply);
    auto const first_sent = t.run_js(BOX_KIT + R"js(
const rows = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
return { rows: rows.length, value: box().value, welcome: welcomeShown() };
)js");
    EXPECT_EQ(first_sent, json({ { "rows", 2 }, { "value", "" }, { "welcome", false } }));
    ASSERT_FALSE(first_drawn.empty()) << "nothing was drawn after Enter in the new chat";
    for (Rect const& area : first_drawn) {
        EXPECT_GE(area.x, fresh["rowsLeft"].get<double>() - 1)
            << "the page was drawn again beside the list:" << describe(first_drawn);
        EXPECT_LE(area.y + area.height, fresh["formBottom"].get<double>() + 1)
            << "the page was drawn again below the box:" << describe(first_drawn);
    }
}

}
