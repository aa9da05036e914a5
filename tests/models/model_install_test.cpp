/*
 * Installs models from a local host through the fixture and checks the outcome in four places: the
 * result, the progress events, the stored row and the files on disk. The registry reply decides
 * where the download comes from, so a test picks a success or a kind of failure by the endpoint it
 * lists. Failures must leave what was installed before untouched and the id free for another
 * attempt.
 */
#include "model_fixture.hpp"
#include "models/model_install.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// A registry that lists one model "m" of `size` bytes at `url`.
std::string registry_with(std::string const& url, std::uint64_t size)
{
    // The url is pasted in without escaping, so it must not contain quotes or backslashes.
    return R"([{"id":"m","name":"Model M","version":"2.1","sizeBytes":)" + std::to_string(size)
        + R"(,"description":"d","capabilities":["chat"],"releaseDate":"2026-01-02","downloadUrl":")" + url + R"("}])";
}

void expect_rising_to_100(std::vector<std::uint32_t> const& progress)
{
    // Three is the least there can be: the opening 0, one figure from the download and the closing
    // 100. The check also protects front(), back() and the loop bound, which would wrap round on
    // an empty list.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 100u);
    // Rising until 99, which repeats while the count runs on to (and past) the expected total.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_TRUE(progress[i] > progress[i - 1] || progress[i] == 99u) << "event " << i;
        EXPECT_LE(progress[i], 99u) << "event " << i;
    }
}

void expect_nothing_installed(test::ModelFixture& f, std::string const& id, std::string const& what)
{
    EXPECT_TRUE(f.installed().empty()) << what;
    EXPECT_FALSE(fs::exists(f.model_file(id))) << what;
}

}

TEST(ModelInstall, DownloadsRecordsAndReportsProgress)
{
    test::ModelFixture f;
    // The catalogue claims 1 byte while the host serves 262147, so the size checked in the row
    // below cannot come from the catalogue.
    f.cloud.reply(registry_with(f.host.url("/model"), 1));
    ASSERT_TRUE(f.install("m"));

    auto progress = f.progress();
    expect_rising_to_100(progress);
    // The last event is the closing one, so the download's own last figure is the one before it.
    // At the full count that is 100 percent, capped at 99.
    EXPECT_EQ(progress[progress.size() - 2], 99u) << "measured against the Content-Length, not the catalogue size";
    auto events = f.progress_events();
    EXPECT_EQ(events.front().dump(), R"({"modelId":"m","progress":0,"status":"installing"})");
    EXPECT_EQ(events.back().dump(), R"({"modelId":"m","progress":100,"status":"installed"})");

    EXPECT_EQ(test::read_file(f.model_file("m")), f.host.body());
    EXPECT_FALSE(fs::exists(f.partial_file("m")));
    auto installed = f.installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].id, "m");
    EXPECT_EQ(installed[0].name, "Model M");
    EXPECT_EQ(installed[0].version, "2.1");
    EXPECT_EQ(installed[0].size, f.host.body().size());
    EXPECT_EQ(installed[0].capabilities, std::vector<std::string> { "chat" });
    // The registry entry names no requirements; these are the figures filled in for such an entry.
    EXPECT_EQ(installed[0].hardware_requirements, (HardwareRequirements { 4, 3, 2, false, std::nullopt }));
    EXPECT_EQ(installed[0].release_date, "2026-01-02");
    // The time itself is not fixed here, so just its UTC offset is checked.
    EXPECT_TRUE(installed[0].install_date.ends_with("+00:00")) << installed[0].install_date;
}

TEST(ModelInstall, ChunkedReplyIsMeasuredAgainstTheCatalogueSize)
{
    test::ModelFixture f;
    // Without a Content-Length the catalogue size is the expected total. At twice the body it is
    // 524294, so the finished download of 262147 bytes stands at 50 percent and the next event
    // jumps to 100.
    f.cloud.reply(registry_with(f.host.url("/chunked"), f.host.body().size() * 2));
    ASSERT_TRUE(f.install("m"));
    auto progress = f.progress();
    expect_rising_to_100(progress);
    EXPECT_EQ(progress[progress.size() - 2], 50u);
    EXPECT_EQ(test::read_file(f.model_file("m")), f.host.body());
}

TEST(ModelInstall, BuiltInModelComesFromItsFixedLocationWhenOffline)
{
    test::ModelFixture f;
    auto path = "/builtin/Qwen/Qwen2.5-Coder-3B-Instruct-GGUF/resolve/main/qwen2.5-coder-3b-instruct-q4_k_m.gguf";
    std::string body = f.host.body();
    // Adds the route to the running host before the installation asks for it. The fixture's
    // download base ends in /builtin, so the rest of the path is the model's fixed location. The
    // handler holds `body` by reference, so it must live until the download is over.
    f.host.server().Get(path,
        [&](httplib::Request const&, httplib::Response& res) { res.set_content(body, "application/octet-stream"); });
    f.cloud.stop();
    ASSERT_TRUE(f.install("qwen2.5-coder-3b"));
    EXPECT_EQ(test::read_file(f.model_file("qwen2.5-coder-3b")), body);
    auto installed = f.installed();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].name, "Tavrel Coder 3B");
}

TEST(ModelInstall, FailuresLeaveNoRowAndNoModelFile)
{
    std::string const not_gguf = "Network error: Downloaded file is not a valid GGUF model: ";
    // The first four fail during the download. The last three arrive without a transport error and
    // are stopped by the GGUF check: /close-cut gives no length, so its early end looks like a
    // complete body until a tensor is found to run past it, and /gzip is stored as sent, so the
    // file starts with gzip's bytes.
    struct Case {
        char const* path;
        std::string message_start;
    } cases[] = {
        { "/missing", "Network error: Download returned status 404 Not Found" },
        { "/cut", "Network error: Download stream error: " },
        { "/stall", "Network error: Download stream error: no data arrived for 1 s" },
        { "/ftp", "Network error: Download failed: " },
        { "/html", not_gguf + "the file is 18 bytes, too short for a GGUF header" },
        { "/close-cut", not_gguf + "the data of tensor \"weights\" runs past the end of the file" },
        { "/gzip", not_gguf + "bad magic bytes (not a GGUF file)" },
    };
    for (auto const& c : cases) {
        test::ModelFixture f;
        f.cloud.reply(registry_with(f.host.url(c.path), 1000));
        auto result = f.install("m");
        ASSERT_FALSE(result) << c.path;
        EXPECT_TRUE(result.error().message().starts_with(c.message_start))
            << c.path << ": " << result.error().message();
        expect_nothing_installed(f, "m", c.path);
        // download_to_file itself keeps a partial file after a broken body, so its absence here
        // shows that the installation cleans up.
        EXPECT_FALSE(fs::exists(f.partial_file("m"))) << c.path << ": a failed download leaves no partial file";
        for (auto const& event : f.progress_events())
            EXPECT_EQ(event["status"], "installing") << c.path << ": a failure is told by the result alone";
    }
}

// The catalogue entry and the download address come from one answer of the registry: a
// second request could meet another registry (or none) and tell a failure as "No download
// URL".
TEST(ModelInstall, AsksTheRegistryOnce)
{
    test::ModelFixture f;
    f.cloud.reply(registry_with(f.host.url("/model"), 1000));
    ASSERT_TRUE(f.install("m"));
    EXPECT_EQ(f.cloud.registry_requests(), 1);
}

TEST(ModelInstall, RefusedReinstallKeepsTheInstalledModel)
{
    test::ModelFixture f;
    f.cloud.reply(registry_with(f.host.url("/model"), 1000));
    ASSERT_TRUE(f.install("m"));
    // The same id now leads to an HTML page. It is refused while still apart from the installed
    // file, so the old file and the old row must both remain.
    f.cloud.reply(registry_with(f.host.url("/html"), 1000));
    ASSERT_FALSE(f.install("m"));
    EXPECT_EQ(test::read_file(f.model_file("m")), f.host.body());
    EXPECT_FALSE(fs::exists(f.partial_file("m")));
    ASSERT_EQ(f.installed().size(), 1u);
    EXPECT_EQ(f.installed()[0].size, f.host.body().size());
}

TEST(ModelInstall, UnknownOrUnsafeIdsAreRefusedBeforeAnyDownload)
{
    // The string with a null byte needs its explicit length, or it would end after "nul". The
    // messages quote the id with control characters such as the null and the line break escaped,
    // but U+0085 appears as its two raw bytes.
    struct Case {
        std::string id;
        std::string message;
    } cases[] = {
        { "nothing-like-it", "Model not found: nothing-like-it" },
        { "listed-without-url", "Model not found: No download URL for listed-without-url" },
        { "", "Path error: Invalid model id: \"\"" },
        { "..", "Path error: Invalid model id: \"..\"" },
        { "../escape", "Path error: Invalid model id: \"../escape\"" },
        { "a\\b", "Path error: Invalid model id: \"a\\\\b\"" },
        { "c:d", "Path error: Invalid model id: \"c:d\"" },
        { std::string("nul\0x", 5), "Path error: Invalid model id: \"nul\\u{0}x\"" },
        { "line\nbreak", "Path error: Invalid model id: \"line\\nbreak\"" },
        { "c1\xC2\x85", "Path error: Invalid model id: \"c1\xC2\x85\"" },
    };
    for (auto const& c : cases) {
        test::ModelFixture f;
        nlohmann::ordered_json registry = nlohmann::ordered_json::array();
        registry.push_back({ { "id", "listed-without-url" }, { "name", "L" }, { "version", "1" } });
        // The malformed ids are listed with a working address, so nothing but the check of the id
        // can refuse them. For listed-without-url this adds a second entry that does have an
        // address; the expected message shows that the first entry counts.
        if (c.id != "nothing-like-it")
            registry.push_back(
                { { "id", c.id }, { "name", "X" }, { "version", "1" }, { "downloadUrl", f.host.url("/model") } });
        f.cloud.reply(registry.dump());
        auto result = f.install(c.id);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        // Not even the opening 0 may be sent, so the refusal has to come before the first event.
        EXPECT_TRUE(f.progress_events().empty()) << c.message;
        EXPECT_EQ(f.host.requests(), 0) << c.message;
        EXPECT_TRUE(f.installed().empty()) << c.message;
    }
}

TEST(ModelInstall, SecondInstallOfTheSameIdIsRefusedWhileTheFirstRuns)
{
    test::ModelFixture f;
    // The stall keeps the first installation busy until its timeout of 1 s, which is the time the
    // second call has to meet it.
    f.cloud.reply(registry_with(f.host.url("/stall"), 1000));
    std::optional<Result<void>> first;
    std::thread running([&] { first = f.install("m"); });
    // The first event is the sign that the first installation is under way; the test relies on the
    // id being claimed by then.
    while (f.progress_events().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = f.install("m");
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the whole program. `first` is also written by that thread and
    // may be read only after the join.
    running.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Model m is already being installed");
    ASSERT_FALSE(*first) << "the stalled download fails by itself";
    expect_nothing_installed(f, "m", "concurrent");

    f.cloud.reply(registry_with(f.host.url("/model"), 1000));
    EXPECT_TRUE(f.install("m")) << "the id is free again once the first has ended";
}
