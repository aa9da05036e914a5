#include "runtime_fixture.hpp"

#include "config/config.hpp"
#include "runtime/process_spawn.hpp"
#include "runtime/runtime_log_writer.hpp"
#include "runtime/server_record.hpp"
#include "support/command_call.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// The stand-ins this test process has as children, zombies left out.
std::vector<uint32_t> stand_in_children()
{
    std::vector<uint32_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only the entries of /proc made up of digits alone are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = test::read_file(entry.path() / "stat");
        // The program name stands in parentheses and may itself contain spaces or parentheses, so
        // it runs from the first "(" to the last ")".
        auto open = stat.find('('), close = stat.rfind(')');
        // After the ")" there must be at least a space, the state letter and one more character.
        // Text that is empty or cut short is skipped.
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        // Skips the ")" and the space, so the next two fields are the state and the parent's pid:
        // "12 (fake_llama_serv) S 7" leaves "S 7".
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // Linux cuts this name to 15 characters, so the full name fake_llama_server would not
        // match and a prefix is compared.
        if (parent == getpid() && state != 'Z' && stat.substr(open + 1, close - open - 1).starts_with("fake_llama"))
            found.push_back(static_cast<uint32_t>(std::stoul(name)));
    }
    return found;
}

class Supervisor : public test::RuntimeFixture {
protected:
    // Returns the new server's pid, or 0 if the reply has none. EXPECT is used because the fatal
    // ASSERT macros work only in functions that return void.
    uint32_t start()
    {
        auto reply = call("start_runtime");
        EXPECT_EQ(reply.kind, Reply::Kind::Ok) << test::error_message_of(reply);
        return reply.value.value("pid", 0u);
    }

    std::string model_file(std::string const& id) { return (state->data_paths.models_dir / (id + ".gguf")).string(); }

    // Config in memory and on disk, the status and the served model all name `id`.
    void expect_serving(std::string const& id, std::string const& context)
    {
        auto now = status();
        EXPECT_EQ(now.status, RuntimeState::Running) << context;
        EXPECT_EQ(now.active_model_id, id) << context;
        EXPECT_EQ(state->config.snapshot().active_model_id, id) << context;
        EXPECT_EQ(config_file()["activeModelId"], id) << context;
        EXPECT_EQ(served_model(), model_file(id)) << context;
        // Comparing whole lists catches a second server left running as well as a missing one.
        // Without a pid in the status the expected list is {0}, which matches no process.
        EXPECT_EQ(stand_in_children(), std::vector<uint32_t> { now.pid.value_or(0) }) << context << ": one server";
    }
};

}

TEST_F(Supervisor, StatusFollowsAServerThatEndsByItself)
{
    install_model("tiny");
    set_active("tiny");
    auto exit_file = home.path() / "exit-now";
    test::ScopedEnv exit_env("FAKE_LLAMA_EXIT_FILE", exit_file.c_str());
    struct Case {
        char const* name;
        std::function<void(uint32_t)> end;
        RuntimeState state;
        std::optional<std::string> error;
    };
    Case const cases[] = {
        { "killed from outside", [](uint32_t pid) { kill(pid_t(pid), SIGKILL); }, RuntimeState::Error,
            "llama-server was killed by signal 9 (SIGKILL)" },
        { "exits with a status", [&](uint32_t) { test::write_file(exit_file, "3"); }, RuntimeState::Error,
            "llama-server exited with status 3" },
        { "exits cleanly", [&](uint32_t) { test::write_file(exit_file, "0"); }, RuntimeState::Stopped, std::nullopt },
    };
    for (auto const& c : cases) {
        // A file left by the previous case would make the new server exit as well.
        std::filesystem::remove(exit_file);
        uint32_t pid = start();
        ASSERT_NE(pid, 0u) << c.name;
        // Counted after the start, so the events of the start itself are left out and the end of
        // the server must add exactly one.
        auto events_before = app->events().size();
        c.end(pid);
        ASSERT_TRUE(test::wait_until([&] { return status().status != RuntimeState::Running; })) << c.name;
        auto now = status();
        EXPECT_EQ(now.status, c.state) << c.name;
        EXPECT_EQ(now.error, c.error) << c.name;
        EXPECT_FALSE(now.pid) << c.name << ": no dead process named";
        // The event is compared as text, so key order matters: error, modelId, status. The ordered
        // type keeps the order of insertion. For a clean exit the error key is absent, not null.
        nlohmann::ordered_json event;
        if (c.error)
            event["error"] = *c.error;
        event["modelId"] = "tiny";
        event["status"] = std::string(runtime_state_text(c.state));
        auto events = app->lines();
        ASSERT_EQ(events.size(), events_before + 1) << c.name;
        EXPECT_EQ(events.back(), "runtime_status_changed " + event.dump()) << c.name;

        std::filesystem::remove(exit_file);
        uint32_t again = start();
        EXPECT_NE(again, 0u) << c.name << ": a start works again";
        EXPECT_EQ(status().status, RuntimeState::Running) << c.name;
        // Leaves nothing running, so that the next case begins with a fresh start.
        call("stop_runtime");
    }
}

TEST_F(Supervisor, OverlappingSwitchesEndOnOneModelAndEveryAnswerIsTrue)
{
    // A load time of 300 ms keeps each switch busy long enough for the others to arrive meanwhile.
    test::ScopedEnv load("FAKE_LLAMA_LOAD_MS", "300");
    for (int count : { 2, 5 }) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(install_model_id("m" + std::to_string(count) + "-" + std::to_string(i)));
        std::vector<std::future<Reply>> pending;
        // The async policy gives each switch its own thread; with the default policy they might
        // run one by one inside get(). The id is captured by value because the loop variable ends
        // with each round.
        for (auto const& id : ids)
            pending.push_back(std::async(std::launch::async, [&, id] {
                return call("switch_model", { { "modelId", id } });
            }));
        std::vector<Reply> replies;
        for (auto& p : pending)
            replies.push_back(p.get());
        auto context = std::to_string(count) + " switches";
        // Which switch wins depends on thread timing, so the winner is read from the status and
        // the other checks are held against it.
        auto final_id = status().active_model_id.value_or("(none)");
        expect_serving(final_id, context);
        // The winner must have been answered with Ok. A loser may also have Ok, if its switch
        // finished before a later one replaced it; if it failed, the only error accepted is the
        // cancellation.
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == final_id) {
                EXPECT_EQ(replies[i].kind, Reply::Kind::Ok) << context << ": " << test::error_message_of(replies[i]);
            } else if (replies[i].kind != Reply::Kind::Ok) {
                EXPECT_EQ(test::error_message_of(replies[i]),
                    "Runtime error: Model switch was cancelled by a later request")
                    << context;
            }
        }
    }
}

TEST_F(Supervisor, SwitchAndStopTogetherLeaveTheStateOfTheLastOne)
{
    install_model("first");
    install_model("second");
    set_active("first");
    start();
    // Even rounds switch to "second" and odd rounds to "first", so successive rounds ask for
    // different models.
    for (int round = 0; round < 4; ++round) {
        std::string target = round % 2 ? "first" : "second";
        // The previous round may have ended with the stop, and each round needs a running server
        // for the stop to act on.
        if (status().status != RuntimeState::Running)
            start();
        // The stop runs on another thread while the switch runs here, so either may come last.
        // Both have to be answered before the state is judged.
        auto stop = std::async(std::launch::async, [&] { return call("stop_runtime"); });
        auto switched = call("switch_model", { { "modelId", target } });
        stop.get();
        auto context = "round " + std::to_string(round);
        // A running server means the switch came last, so it must have succeeded and its model
        // must be served. Otherwise the stop came last.
        if (status().status == RuntimeState::Running) {
            EXPECT_EQ(switched.kind, Reply::Kind::Ok) << context << ": " << test::error_message_of(switched);
            expect_serving(target, context);
        } else {
            // After a stop the whole status equals a default one: no pid, port, model or error is
            // left over. The switch may still have been answered with Ok if it finished before the
            // stop.
            EXPECT_EQ(status(), RuntimeStatus {}) << context;
            if (switched.kind != Reply::Kind::Ok) {
                EXPECT_EQ(test::error_message_of(switched),
                    "Runtime error: Model switch was cancelled by a later request")
                    << context;
            }
            EXPECT_FALSE(slot_pid()) << context;
            EXPECT_TRUE(test::wait_until([] { return stand_in_children().empty(); })) << context;
        }
    }
}

TEST_F(Supervisor, TheServerRecordNamesTheRunningServerOnly)
{
    install_model("tiny");
    set_active("tiny");
    auto record_file = state->runtime().record_file();
    uint32_t pid = start();
    auto record = read_server_record(record_file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, pid);
    EXPECT_EQ(record->port, port);
    // The record holds the path with symbolic links resolved, so the expected path is resolved as
    // well.
    EXPECT_EQ(record->executable, std::filesystem::canonical(test::fake_llama_server_path()).string());
    // Describing the live process again must give the very same record, as the test for a stale
    // server below relies on such equality.
    EXPECT_EQ(describe_process(pid, port), record);
    call("stop_runtime");
    EXPECT_FALSE(std::filesystem::exists(record_file));
}

TEST_F(Supervisor, AStaleServerIsEndedOnlyWhenTheRecordNamesItExactly)
{
    auto record_file = state->runtime().record_file();
    auto spawn = [&](std::string program, std::vector<std::string> args, bool search) {
        auto pid = spawn_process({ std::move(program), std::move(args), search, -1, -1 });
        EXPECT_TRUE(pid);
        return static_cast<uint32_t>(pid.value_or(0));
    };
    auto stand_in = [&] {
        return spawn(test::fake_llama_server_path(),
            { "--model", "m.gguf", "--host", "127.0.0.1", "--port", std::to_string(port), "--ctx-size", "8",
                "--threads", "1" },
            false);
    };
    // Waits for the child to end and returns the signal that ended it, or -1 if no signal did. It
    // blocks while the child runs, so something must have ended the child first.
    auto reap = [](uint32_t pid) {
        int status = 0;
        waitpid(pid_t(pid), &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    };

    // Exec switches a process's executable before it places the new program's arguments, so
    // a process counts as started once /proc shows both.
    auto running = [&](uint32_t pid, std::string const& program) {
        auto described = describe_process(pid, port);
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        return described && described->executable.ends_with(program)
            && cmdline.peek() != std::ifstream::traits_type::eof();
    };

    // Plays the server that an earlier run left behind: its record matches in every field, so it
    // is ended and the record removed.
    uint32_t stale = stand_in();
    ASSERT_TRUE(test::wait_until([&] { return running(stale, "fake_llama_server"); }));
    write_server_record(record_file, *describe_process(stale, port));
    auto outcome = state->runtime().end_stale_server();
    EXPECT_EQ(outcome, StaleServer::Ended);
    if (outcome != StaleServer::Ended)
        kill(pid_t(stale), SIGKILL); // a failure, not a wait without end below
    EXPECT_EQ(reap(stale), SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(record_file));

    // An unrelated program that must survive throughout. It lends its pid to the first mismatch
    // below and later plays the owner of a server.
    uint32_t other = spawn("sleep", { "60" }, true);
    uint32_t server = stand_in();
    ASSERT_TRUE(test::wait_until([&] { return running(server, "fake_llama_server"); }));
    ASSERT_TRUE(test::wait_until([&] { return running(other, "sleep"); }));
    auto exact = *describe_process(server, port);
    struct Case {
        char const* name;
        ServerRecord record;
    };
    // Copies the exact record and applies one change, so that each case differs from the truth
    // only in what its name says.
    auto with = [&](auto change) {
        ServerRecord r = exact;
        change(r);
        return r;
    };
    Case const cases[] = {
        { "the pid now belongs to another program", with([&](ServerRecord& r) {
             // The pid and start time both belong to the sleeping program, so they agree with each
             // other and the executable has to reveal the mismatch.
             r.pid = other;
             r.start_time = describe_process(other, port)->start_time;
         }) },
        { "another start time", with([](ServerRecord& r) { r.start_time += 1; }) },
        { "another executable", with([](ServerRecord& r) { r.executable = "/usr/bin/llama-server"; }) },
        { "another port", with([](ServerRecord& r) { r.port = uint16_t(r.port + 1); }) },
        { "another boot", with([](ServerRecord& r) { r.boot_id = "00000000-0000-0000-0000-000000000000"; }) },
    };
    // A mismatch in any of these fields spares both processes, yet the record is still removed
    // because it describes no server that could be ended.
    for (auto const& c : cases) {
        write_server_record(record_file, c.record);
        EXPECT_EQ(state->runtime().end_stale_server(), StaleServer::LeftAlone) << c.name;
        EXPECT_TRUE(test::process_alive(server) && test::process_alive(other)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(record_file)) << c.name;
    }
    // The program that started the server: while it runs, the server is its own.
    auto other_start = describe_process(other, port)->start_time;
    struct OwnerCase {
        char const* name;
        ServerOwner owner;
        StaleServer outcome;
    };
    // The first owner is the sleeping program, alive with the right start time, so the server is
    // spared. With a start time one higher, the pid must have passed to another process, so the
    // owner counts as gone. A record owned by this very process does not protect the server
    // either.
    OwnerCase const owners[] = {
        { "an owner that still runs", { other, other_start }, StaleServer::LeftAlone },
        { "the owner's pid, another start time", { other, other_start + 1 }, StaleServer::Ended },
        { "an earlier image of this process", this_program(), StaleServer::Ended },
    };
    for (auto const& c : owners) {
        write_server_record(record_file, exact, c.owner);
        EXPECT_EQ(read_server_owner(record_file), c.owner) << c.name;
        EXPECT_EQ(state->runtime().end_stale_server(), c.outcome) << c.name;
        // Here the record stays, unlike in the mismatch cases above, because it still describes
        // the server of a living owner.
        if (c.outcome == StaleServer::LeftAlone) {
            EXPECT_TRUE(test::process_alive(server)) << c.name;
            EXPECT_EQ(read_server_record(record_file), exact) << c.name << ": the owner's record is kept";
        } else {
            EXPECT_EQ(reap(server), SIGKILL) << c.name;
            EXPECT_FALSE(std::filesystem::exists(record_file)) << c.name;
            // The ended server is replaced, and its record read afresh, because the new process
            // has another pid. The next case would otherwise name a process that no longer exists.
            server = stand_in();
            ASSERT_TRUE(test::wait_until([&] { return running(server, "fake_llama_server"); }));
            exact = *describe_process(server, port);
        }
    }
    // Text that cannot be read as a record is reported in the same way as having no record.
    test::write_file(record_file, "not a record\n");
    EXPECT_EQ(state->runtime().end_stale_server(), StaleServer::None);
    EXPECT_EQ(state->runtime().end_stale_server(), StaleServer::None) << "no record";
    kill(pid_t(server), SIGKILL);
    kill(pid_t(other), SIGKILL);
    // Both were killed just above, so neither of these waits can block for long.
    reap(server);
    reap(other);
}

TEST(CappedLogFile, RotatesOnceAtTheCapKeepingTheNewestLines)
{
    test::TempHome home;
    auto path = home.path() / "runtime.log";
    test::write_file(path, "an earlier run\n");
    {
        // The inner scope destroys the log before the files are read back.
        CappedLogFile log(path, 64);
        for (int i = 0; i < 20; ++i)
            log.write("line " + std::to_string(i) + " of the output\n"); // 20 or 21 bytes each
    }
    auto current = test::read_file(path);
    auto rotated = test::read_file(path.string() + ".1");
    // Three lines with a one-digit number fit under the cap at 63 bytes; with two digits three
    // would need 66, so a file holds two of them.
    EXPECT_LE(current.size(), 64u);
    EXPECT_LE(rotated.size(), 64u);
    EXPECT_TRUE(current.ends_with("line 19 of the output\n")) << current;
    EXPECT_EQ(current.find("earlier"), std::string::npos);
    EXPECT_TRUE(rotated.ends_with("\n")) << "lines are kept whole: " << rotated;
    // One rotated file is kept, so older output is dropped instead of moving on to a second.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".2"));

    {
        CappedLogFile log(path, 16);
        // The 40 bytes split into 16, 16 and 8. The current file ends with the last 8 and the
        // rotated one with the second 16; the first 16 are gone.
        log.write(std::string(40, 'x')); // no line end: cut at the cap
    }
    EXPECT_EQ(test::read_file(path), std::string(8, 'x'));
    EXPECT_EQ(test::read_file(path.string() + ".1"), std::string(16, 'x'));
}
