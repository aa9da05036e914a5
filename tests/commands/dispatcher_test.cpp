/*
 * Checks how a command call is decoded, run and answered, with small CommandDefs made for the
 * purpose in place of real commands. Most calls enter through run_invocation, which is given the
 * definition directly, while dispatch looks the name up first. The reply comes back through the
 * Responder, possibly from another thread, so the tests wait on a future or a condition variable.
 * A reply is Ok with a value, Error with an error object, or Rejected with a plain text.
 */
#include "commands/dispatcher.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// Settles once; the test waits for the reply.
struct Capture {
    std::promise<Reply> promise;
    // Has to stay below promise, because members are initialized in the order of their
    // declaration.
    std::future<Reply> future = promise.get_future();
    Responder responder()
    {
        // The closure holds a pointer to this object, so a Capture must stay where it is until the
        // reply has come. A second reply would make set_value throw.
        return [this](Reply r) { promise.set_value(std::move(r)); };
    }
    // Can be called once: future.get() moves the reply out.
    Reply get()
    {
        EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
        return future.get();
    }
};

// Waits for the reply, so the local Capture outlives the call. The state is null, which means the
// body of def must not use it. Passing std::nullopt as args stands for a payload that is not JSON.
Reply call(CommandDef const& def, std::optional<json> args)
{
    Capture capture;
    Invocation inv { std::string(def.name), std::move(args), capture.responder() };
    run_invocation(def, nullptr, std::make_shared<NullAppHandle>(), inv);
    return capture.get();
}

// Has one argument of each of three kinds and returns them as the body saw them, so a test can
// compare the decoded values as text.
CommandDef const echo_def {
    "echo_args",
    RunOn::InOrder,
    { { "id", ArgKind::Text }, { "note", ArgKind::OptionalText }, { "patch", ArgKind::AnyJson } },
    [](CommandContext& ctx) -> Result<json> {
        json out = json::object();
        out["id"] = ctx.args.text("id");
        // An absent note and a null one look the same to the body, and both are echoed as null.
        out["note"] = ctx.args.optional_text("note") ? json(*ctx.args.optional_text("note")) : json(nullptr);
        out["patch"] = ctx.args.value("patch");
        return out;
    },
};

}

TEST(Dispatcher, DecodesArgumentsByKind)
{
    struct Case {
        char const* args;
        char const* expected; // the reply value, or the rejection text
        bool rejected;
    };
    // For AnyJson a null is a value, so "patch":null passes while a missing patch is refused. Keys
    // that are not declared are ignored. An array instead of an object counts as having no keys,
    // and the first declared argument is the one named in the text.
    Case const cases[] = {
        { R"({"id":"a","patch":null})", R"({"id":"a","note":null,"patch":null})", false },
        { R"({"id":"a","note":null,"patch":[1]})", R"({"id":"a","note":null,"patch":[1]})", false },
        { R"({"id":"a","note":"n","patch":{},"extra":5})", R"({"id":"a","note":"n","patch":{}})", false },
        { R"({"patch":1})", "invalid args `id` for command `echo_args`: command echo_args missing required key id",
            true },
        { R"({"id":null,"patch":1})",
            "invalid args `id` for command `echo_args`: invalid type: null, expected a string", true },
        { R"({"id":42,"patch":1})",
            "invalid args `id` for command `echo_args`: invalid type: integer `42`, expected a string", true },
        { R"({"id":"a","note":5,"patch":1})",
            "invalid args `note` for command `echo_args`: invalid type: integer `5`, expected a string", true },
        { R"({"id":"a"})", "invalid args `patch` for command `echo_args`: command echo_args missing required key patch",
            true },
        { R"(["a"])", "invalid args `id` for command `echo_args`: command echo_args missing required key id", true },
    };
    for (auto const& c : cases) {
        Reply reply = call(echo_def, json::parse(c.args));
        if (c.rejected) {
            EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << c.args;
            EXPECT_EQ(reply.text, c.expected) << c.args;
        } else {
            EXPECT_EQ(reply.kind, Reply::Kind::Ok) << c.args;
            EXPECT_EQ(reply.value.dump(), c.expected) << c.args;
        }
    }
}

TEST(Dispatcher, RawPayloadFailsJsonArgumentsOnly)
{
    Reply reply = call(echo_def, std::nullopt);
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected);
    EXPECT_NE(reply.text.find("`id`"), std::string::npos);
    // With nothing to decode, the same raw payload does no harm and the body runs.
    CommandDef const no_args { "no_args", RunOn::InOrder, {},
        [](CommandContext&) -> Result<json> { return json(nullptr); } };
    EXPECT_EQ(call(no_args, std::nullopt).value.dump(), "null");
}

TEST(Dispatcher, BodyFailureIsTheErrorObject)
{
    // The body passes just "bad port"; the prefix and the code come from the kind of AppError.
    CommandDef const failing { "failing", RunOn::InOrder, {},
        [](CommandContext&) -> Result<json> { return fail(AppError::config_invalid("bad port")); } };
    Reply reply = call(failing, json::object());
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.value.dump(), R"({"code":"CONFIG_INVALID","message":"Config invalid: bad port"})");
}

TEST(Dispatcher, UnknownNamesAreRejectedByTheShellText)
{
    // Wrong case, a trailing blank, another spelling, a missing last letter and an empty name: the
    // lookup takes exact names only. The name is repeated unchanged in the text, so the empty one
    // leaves two blanks in a row.
    for (char const* name : { "GET_CONFIG", "get_config ", "getConfig", "get_confi", "" }) {
        Capture capture;
        dispatch(nullptr, std::make_shared<NullAppHandle>(), Invocation { name, json::object(), capture.responder() });
        Reply reply = capture.get();
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << name;
        EXPECT_EQ(reply.text, std::string("command ") + name + " not found");
    }
}

namespace {

// What the bodies did, in order, and on which thread.
struct Journal {
    // Guards both containers, because the bodies write from other threads while the test reads.
    std::mutex mutex;
    std::vector<std::string> steps;
    std::set<std::thread::id> threads;
    void note(std::string step)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
        threads.insert(std::this_thread::get_id());
    }
    // Returns a copy taken under the lock, so the caller can compare it while bodies are still
    // running.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return steps;
    }
};

}

TEST(Dispatcher, NoBodyRunsOnTheDispatchingThreadAndCallsKeepTheirOrder)
{
    // The held body gives up on the gate after a limit that only a fault reaches (the body
    // running on the dispatching thread, which would open it), so such a fault fails the
    // test rather than hanging it.
    static test::Gate gate;
    // Being static, the gate, the journal and the definitions can be used by the bodies without a
    // capture and stay alive after the test returns.
    static Journal journal;
    static CommandDef const held { "held", RunOn::InOrder, {}, [](CommandContext&) -> Result<json> {
                                      journal.note("held");
                                      if (!gate.wait())
                                          return fail(AppError::generic("the gate was never opened"));
                                      journal.note("held done");
                                      return json("held");
                                  } };
    static CommandDef const after { "after", RunOn::InOrder, {}, [](CommandContext&) -> Result<json> {
                                       journal.note("after");
                                       return json("after");
                                   } };
    // A Task, but dispatched last: it is expected to start only after the in-order calls ahead of
    // it are done.
    static CommandDef const task { "task", RunOn::Task, {}, [](CommandContext&) -> Result<json> {
                                      journal.note("task");
                                      return json("task");
                                  } };
    std::mutex replies_mutex;
    std::vector<json> replies;
    std::condition_variable replied;
    for (auto const* def : { &held, &after, &task }) {
        Invocation inv { std::string(def->name), json::object(), [&](Reply r) {
                            std::lock_guard lock(replies_mutex);
                            replies.push_back(r.value);
                            replied.notify_all();
                        } };
        // Must return while "held" is still waiting, since the gate is opened further down by this
        // same thread.
        run_invocation(*def, nullptr, std::make_shared<NullAppHandle>(), inv);
    }
    // The other thread may or may not have reached the held body by now, so both states are
    // accepted. What must not show up is a step of the two later calls.
    auto before_release = journal.seen();
    EXPECT_TRUE(before_release.empty() || before_release == std::vector<std::string> { "held" })
        << "the calls behind the held one wait for it";
    gate.open();
    {
        std::unique_lock lock(replies_mutex);
        // The predicate is checked before sleeping, so replies that came in before this line are
        // not missed.
        ASSERT_TRUE(replied.wait_for(lock, 60s, [&] { return replies.size() == 3; }));
        EXPECT_EQ(replies, (std::vector<json> { "held", "after", "task" })) << "replies come in call order";
    }
    EXPECT_EQ(journal.seen(), (std::vector<std::string> { "held", "held done", "after", "task" }));
    // The set of threads is read directly here and needs the lock. It is taken after seen() has
    // returned, because seen() locks the same mutex and std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard lock(journal.mutex);
    EXPECT_FALSE(journal.threads.contains(std::this_thread::get_id()));
}

TEST(Dispatcher, TasksRunSideBySideAndInOrderCallsAfterThemAnswer)
{
    static std::mutex mutex;
    static std::condition_variable cv;
    static int started = 0;
    static bool release = false;
    // Each body counts itself in and then sleeps until released. The wait gives up the mutex,
    // which lets the second body enter while the first is still unfinished.
    static CommandDef const slow { "slow", RunOn::Task, {}, [](CommandContext&) -> Result<json> {
                                      std::unique_lock lock(mutex);
                                      ++started;
                                      cv.notify_all();
                                      cv.wait(lock, [] { return release; });
                                      return json("done");
                                  } };
    Capture first, second;
    Invocation a { "slow", json::object(), first.responder() };
    Invocation b { "slow", json::object(), second.responder() };
    run_invocation(slow, nullptr, nullptr, a);
    run_invocation(slow, nullptr, nullptr, b);
    {
        std::unique_lock lock(mutex);
        // A count of 2 can be reached only if both bodies are running at once, as neither can
        // finish before release is set.
        ASSERT_TRUE(cv.wait_for(lock, 60s, [] { return started == 2; })) << "both tasks should be in flight";
    }
    CommandDef const quick { "quick", RunOn::InOrder, {}, [](CommandContext&) -> Result<json> { return json(1); } };
    // Answers while both tasks are still blocked, so waiting tasks do not hold up the in-order
    // calls.
    EXPECT_EQ(call(quick, json::object()).value, json(1));
    {
        std::lock_guard lock(mutex);
        // Set under the mutex: otherwise a body could check the flag, miss the change and the
        // notification, and go to sleep for good.
        release = true;
        cv.notify_all();
    }
    EXPECT_EQ(first.get().value, json("done"));
    EXPECT_EQ(second.get().value, json("done"));
}

TEST(CommandTable, NamesAreUnique)
{
    std::set<std::string_view> seen;
    // The insert reports false for a name already in the set, and the message then tells which one
    // is doubled.
    for (auto const& def : command_table())
        EXPECT_TRUE(seen.insert(def.name).second) << def.name;
}
