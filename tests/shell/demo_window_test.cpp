// `make demo`'s journey in the real window (GTK + WebKitGTK on a private Xvfb) with the built
// interface and the real commands, driven through the pages as a newcomer would: the cloud
// service's stand-in started as the demo starts it, sign-up with the codes it prints, the
// tiny model of random weights installed from the Models page and set active, run by the
// real llama-server of the pinned build, and a chat message whose reply the page draws while
// it streams and shows again from the database after a reload.
#include "window_harness.hpp"

#include "support/command_call.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/real_runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

using namespace tavrel;
using namespace tavrel::test;
using nlohmann::json;

// Every step waits for a state of the page. The bound covers the slowest step, the start of
// the real server on the activated model (its own waits allow two minutes); only a fault
// reaches it.
constexpr auto STEP_LIMIT = std::chrono::minutes(4);

// What the steps find the page's parts by: the names and labels a user reads. Typing sets a
// field's value as the browser's own input does and tells React with an input event.
char const* const PAGE_KIT = R"js(
const all = (selector, root = document) => Array.from((root ?? document).querySelectorAll(selector));
const nameOf = (el) => (el.getAttribute('aria-label') ?? el.textContent).trim();
const button = (name, root) => all('button', root).find((b) => nameOf(b) === name && !b.disabled) ?? null;
const field = (label) => all('input, textarea').find((el) => !el.disabled && (el.getAttribute('aria-label') === label
  || Array.from(el.labels ?? []).some((l) => l.textContent.trim() === label))) ?? null;
const heading = (text) => all('h1, h2').some((h) => h.textContent.trim() === text);
const tick = () => new Promise((done) => setTimeout(done, 0));
const typeInto = async (el, text) => {
  el.focus();
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, text);
  el.dispatchEvent(new Event('input', { bubbles: true }));
  await tick();
};
const fill = async (entries) => {
  const fields = entries.map(([label]) => field(label));
  if (fields.includes(null)) return false;
  for (const [i, el] of fields.entries()) await typeInto(el, entries[i][1]);
  return true;
};
const press = (name, root) => { const b = button(name, root); if (!b) return false; b.click(); return true; };
const nav = () => document.querySelector('nav[aria-label="Main navigation"]');
const card = () => document.querySelector('[data-model-card="tiny-random-test"]');
const rows = () => all('[aria-label="Chat messages"] [role=listitem]');
// A message's text without its sender's label.
const said = (row) => { const body = row.querySelector('.min-w-0'); return body.textContent.slice(body.firstElementChild.textContent.length).trim(); };
)js";

// Runs the step in the page until it gives something other than false or nothing (an
// exception counts as not yet: the part it reads may not be drawn yet); gives that, or, when
// the bound passed, the last answer and the text the page shows.
json until(TestWindow& t, std::string const& step, json const& arg = nullptr)
{
    json answer;
    bool const done = spin_until(
        [&] {
            answer = t.run_js(PAGE_KIT + step, arg);
            return !answer.is_null() && answer != false && !answer.contains("thrown") && !answer.contains("timeout");
        },
        STEP_LIMIT);
    if (done)
        return answer;
    return { { "notReached", answer }, { "page", t.run_js("return document.body.innerText;") } };
}

// The code in the stand-in's line "Verification code for <address>: <code>".
std::string printed_code(PipedChild& cloud, std::string const& address)
{
    auto line = cloud.read_line(STEP_LIMIT).value_or("");
    std::string const start = "Verification code for " + address + ": ";
    return line.starts_with(start) ? line.substr(start.size()) : "no code in \"" + line + "\"";
}

char const* const TYPE_CODE = R"js(
if (!field('Digit 1')) return false;
for (const [i, digit] of Array.from(arg).entries()) await typeInto(field(`Digit ${i + 1}`), digit);
return true;
)js";

// Holds the stream of a reply at its first part with a letter or digit in it, until opened.
class HeldStream {
public:
    void watch(std::string const& event, nlohmann::ordered_json const& payload)
    {
        if (event != "chat-token" || !payload.is_object())
            return;
        std::string content = payload.value("fullContent", std::string());
        bool hold = false;
        {
            std::lock_guard lock(m_mutex);
            m_last = content;
            hold = !m_held && std::ranges::any_of(content, [](unsigned char c) { return std::isalnum(c); });
            m_held = m_held || hold;
        }
        if (hold)
            m_resume.wait(STEP_LIMIT);
    }

    bool held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    std::string last()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }
    void resume() { m_resume.open(); }

private:
    Gate m_resume;
    std::mutex m_mutex;
    bool m_held = false;
    std::string m_last;
};

TEST(DemoInTheWindow, SignUpInstallTheTinyModelSetItActiveAndChatWithAStreamedReplyThatIsStored)
{
    PipedChild cloud(TAVREL_FAKE_CLOUD, { "--builtin-models", "--print-codes", "--tiny-model", tiny_model().string() });
    std::string const port = cloud.read_line().value_or("0");
    ASSERT_NE(port, "0") << "the stand-in did not start";
    HeldStream stream;
    ProgramSetup setup;
    setup.config.runtime.host = "127.0.0.1";
    setup.config.runtime.port = free_port();
    setup.config.runtime.binary_path = real_llama_server_path();
    setup.cloud_base_url = "http://127.0.0.1:" + port;
    setup.options.runtime_waits = real_runtime_waits();
    setup.demo = true;
    setup.on_event
        = [&](std::string const& event, nlohmann::ordered_json const& payload) { stream.watch(event, payload); };
    TestWindow t(embedded_assets(), std::move(setup));
    // Whatever happens below, the held reply goes on before the window and its state end.
    struct ResumeAtEnd {
        HeldStream& stream;
        ~ResumeAtEnd() { stream.resume(); }
    } resume_at_end { stream };
    ASSERT_TRUE(t.wait_loaded());

    // The sign-in guard's page, under the demo's note; on to Sign Up.
    ASSERT_EQ(until(t,
                  "return heading('Sign In') && document.body.textContent.includes('Demo: the cloud service is a "
                  "local stand-in.') && press('Sign Up');"),
        true);
    std::string const address = "new@comer.example";
    ASSERT_EQ(until(t, "return heading('Create Account') && await fill(arg);",
                  json::array({ json::array({ "Full Name", "Ada Newcomer" }), json::array({ "Email", address }),
                      json::array({ "Password", "first-hour" }), json::array({ "Confirm Password", "first-hour" }),
                      json::array({ "Date of Birth", "1990-05-17" }) })),
        true);
    ASSERT_EQ(until(t, "return press('Create Account');"), true);
    // The code is printed before the page hears that it was sent (the main loop must run
    // meanwhile: the page's commands reach the program through it).
    ASSERT_EQ(until(t, "return heading('Verify your email');"), true);
    ASSERT_EQ(until(t, TYPE_CODE, printed_code(cloud, address)), true);
    ASSERT_EQ(until(t, "return heading('Verify your phone') && await fill([['Phone Number', '+1234567890']]);"), true);
    ASSERT_EQ(until(t, "return press('Send Verification Code');"), true);
    ASSERT_EQ(until(t, "return heading('Enter SMS code');"), true);
    ASSERT_EQ(until(t, TYPE_CODE, printed_code(cloud, "+1234567890")), true);
    ASSERT_EQ(until(t, "return heading('Account Verified!') && press('Go to Sign In');"), true);
    ASSERT_EQ(until(t, "return heading('Sign In') && await fill(arg);",
                  json::array({ json::array({ "Email", address }), json::array({ "Password", "first-hour" }) })),
        true);
    ASSERT_EQ(until(t, "return press('Sign In');"), true);

    // The Models page: the tiny model from the stand-in's catalogue, installed and set active.
    ASSERT_EQ(until(t, "return !!nav() && press('Models', nav());"), true);
    ASSERT_EQ(until(t, "return !!card() && card().textContent.includes('Not Installed') && press('Install', card());"),
        true);
    ASSERT_EQ(until(t, "return !!card() && press('Set as Active', card());"), true) << "the installation did not end";
    ASSERT_EQ(until(t, "return card()?.textContent.includes('Currently in use');"), true);

    // A message on the chat page: its reply is drawn while it streams...
    ASSERT_EQ(until(t, "return press('Chat', nav());"), true);
    ASSERT_EQ(until(t, R"js(
const picker = all('button').find((b) => nameOf(b).startsWith('Select AI model'));
return !!picker && picker.textContent.includes('Tiny test model (random weights)') && !!field('Chat message input')
  && (await typeInto(field('Chat message input'), 'Hello'), true);
)js"),
        true);
    ASSERT_EQ(until(t, "return press('Send message');"), true);
    ASSERT_TRUE(spin_until([&] { return stream.held(); }, STEP_LIMIT)) << "no part of the reply came";
    auto const streaming = until(t, R"js(
await new Promise((done) => requestAnimationFrame(done));
const [question, reply] = rows();
if (!reply || reply.querySelector('[role=status]') || said(reply) === '') return false;
window.streamingRow = reply;
return [said(question), said(reply)];
)js");
    ASSERT_TRUE(streaming.is_array()) << "the part of the reply that came is not drawn: " << streaming;
    EXPECT_EQ(streaming[0], "Hello");

    // ...and, once it has ended, replaced by the stored reply.
    stream.resume();
    auto const ended = until(t, R"js(
const [, reply] = rows();
return !!reply && reply !== window.streamingRow && rows().length === 2 && said(reply);
)js");
    ASSERT_TRUE(ended.is_string()) << ended;
    EXPECT_NE(ended, "");
    auto const listed = call_command(t.state(), "get_conversations", json::object());
    ASSERT_EQ(listed.kind, Reply::Kind::Ok) << listed.text;
    ASSERT_EQ(listed.value.size(), 1u) << listed.value;
    auto const stored = call_command(t.state(), "get_conversation", { { "conversationId", listed.value[0]["id"] } });
    ASSERT_EQ(stored.kind, Reply::Kind::Ok) << stored.text;
    ASSERT_EQ(stored.value["messages"].size(), 2u) << stored.value;
    EXPECT_EQ(stored.value["messages"][1]["content"], stream.last()) << "the stored reply is the streamed one";

    // After a reload the conversation comes back from Recent Chats as it was drawn.
    // The old page is marked, so that nothing below runs in it before the reload has replaced it.
    ASSERT_EQ(t.run_js("window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;"), true);
    ASSERT_EQ(until(t, R"js(
if (window.beforeReload) return false;
const row = all('nav[aria-label="Recent Chats"] button').find((b) => b.textContent.includes('Hello'));
if (!row) return false;
row.click();
return true;
)js"),
        true);
    EXPECT_EQ(until(t, "return rows().length === 2 && rows().map(said);"), json::array({ "Hello", ended }));
}

}
