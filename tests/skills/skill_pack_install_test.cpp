/*
 * Runs skill pack commands through ChatFixture and checks the reply, the database rows and the
 * skills directory against each other. PackServer is the download side: it hands out archives made
 * by gzip_tar, or stalls, drips or redirects, depending on the path in the downloadUrl. Where a
 * test loops over cases, each gets a fresh ChatFixture, so no row or folder carries over, while
 * one PackServer serves them all. The rule behind the failure tests is that a failed install
 * changes neither the rows nor the folders.
 */
#include "db/skill_records.hpp"
#include "support/loopback_server.hpp"

#include "../chat/chat_fixture.hpp"
#include "archive_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Bytes that do not compress.
std::string test_noise(std::size_t n)
{
    std::string out(n, '\0');
    // A xorshift generator with a fixed start, so each run gets the same bytes. The start must not
    // be zero: shifting and xoring zero gives zero for ever, and the output would compress to
    // almost nothing.
    std::uint32_t x = 2463534242u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// A null url leaves downloadUrl out altogether, while an empty string is sent as it is. The
// keywords travel as a string holding a JSON list, not as a JSON array.
json install_args(std::string id, json url = nullptr)
{
    json args = { { "id", id }, { "name", "Pack " + id }, { "version", "1.0" }, { "skillType", "language" },
        { "keywords", R"(["rust"])" }, { "systemPrompt", "P" }, { "rules", "R" }, { "description", "D" } };
    if (!url.is_null())
        args["downloadUrl"] = url;
    return args;
}

// Serves /pack.tar.gz (the archive, with a Content-Length), /chunked (the archive without
// one), /text, /stall (a few bytes, then nothing until the server closes), /drip (a byte
// every 100 ms, for ever) and /to-file.
struct PackServer {
    test::LoopbackServer server;
    // Handlers read this when a request arrives, so a test can swap the archive between two calls.
    // /chunked reads it piece by piece, so it must not change during a transfer.
    std::string archive;
    // Counts requests for /pack.tar.gz and /text; the other routes leave it alone.
    int requests = 0;
    std::atomic<bool> closing { false };
    ~PackServer()
    {
        // Set before stopping, because this flag is what ends the wait in /stall. A handler still
        // waiting there would hold up a server that lets its handlers finish.
        closing = true;
        server.stop();
    }
    // The handlers capture `this`, so the object has to stay at one address for as long as the
    // server runs; the atomic member already rules out copying.
    PackServer()
    {
        server.server().Get("/chunked", [this](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/gzip", [this](size_t offset, httplib::DataSink& sink) {
                // httplib calls the provider again and again with the number of bytes sent so far.
                // An archive of 10000 bytes goes out as 4096, 4096 and 1808, and the call with
                // offset 10000 ends the reply.
                if (offset >= archive.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(archive.data() + offset, std::min<size_t>(4096, archive.size() - offset));
            });
        });
        server.server().Get("/stall", [this](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/gzip", [this](size_t offset, httplib::DataSink& sink) {
                // Two bytes go out first so that the reply is under way, and the silence after
                // them is what the stall timeout has to notice.
                if (offset == 0)
                    return sink.write("\x1f\x8b", 2);
                while (!closing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // False makes httplib abandon the reply instead of ending it properly.
                return false;
            });
        });
        server.server().Get("/drip", [this](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/gzip", [this](size_t, httplib::DataSink& sink) {
                // The gap is far shorter than a stall timeout counted in seconds, so a client
                // watching only for silence would read on without end.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return !closing && sink.write("\x1f", 1);
            });
        });
        server.server().Get("/pack.tar.gz", [this](httplib::Request const&, httplib::Response& res) {
            ++requests;
            res.set_content(archive, "application/gzip");
        });
        server.server().Get("/text", [this](httplib::Request const&, httplib::Response& res) {
            ++requests;
            res.set_content("plain words", "text/plain");
        });
        server.server().Get("/to-file",
            [](httplib::Request const&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
        server.start();
    }
    std::string url(std::string const& path) const { return server.url() + path; }
};

fs::path skills(ChatFixture& f)
{
    return f.state->data_paths.skills_dir;
}

// What the skills directory holds, by name.
std::vector<std::string> skills_entries(ChatFixture& f)
{
    std::vector<std::string> names;
    // With an error code the iterator does not throw when the directory is missing but yields
    // nothing, so a missing and an empty directory both give an empty list.
    std::error_code ec;
    for (auto const& e : fs::directory_iterator(skills(f), ec))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets the callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(SkillPackInstall, WithoutDownloadOnlyTheRowIsWritten)
{
    for (json url : { json(nullptr), json(""), json("absent") }) {
        ChatFixture f;
        auto args = install_args("rust", url == "absent" ? json(nullptr) : url);
        if (url == "absent")
            args.erase("downloadUrl");
        auto reply = f.call("install_skill_pack", args);
        ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
        EXPECT_TRUE(reply.value.is_null());
        EXPECT_FALSE(fs::exists(skills(f) / "rust"));
        auto packs = load_skill_packs(*f.state->db);
        ASSERT_EQ(packs->size(), 1u);
        // The row records where the folder would be, although nothing was downloaded and the
        // folder does not exist.
        EXPECT_EQ((*packs)[0].local_path, path_text(skills(f) / "rust"));
        EXPECT_EQ((*packs)[0].keywords, std::vector<std::string> { "rust" });
    }
}

TEST(SkillPackInstall, InstalledPacksAreListedWithWhatTheyWereInstalledWith)
{
    ChatFixture f;
    EXPECT_EQ(f.call("list_installed_skill_packs", json::object()).value, json::array()) << "before any table";
    ASSERT_EQ(f.call("install_skill_pack", install_args("zig")).kind, Reply::Kind::Ok);
    auto args = install_args("ada");
    // Keywords that cannot be read as a list do not fail the install; the pack is listed with an
    // empty one.
    args["keywords"] = "not a list";
    ASSERT_EQ(f.call("install_skill_pack", args).kind, Reply::Kind::Ok);
    auto listed = f.call("list_installed_skill_packs", json::object());
    ASSERT_EQ(listed.kind, Reply::Kind::Ok) << error_text(listed);
    // zig was installed first but is listed second, so the list is not in order of installation.
    // What went in as skillType comes out as type, and the keywords string comes out as an array.
    EXPECT_EQ(listed.value, json::parse(R"([
            {"id":"ada","name":"Pack ada","version":"1.0","type":"language","keywords":[],
             "systemPrompt":"P","rules":"R","description":"D"},
            {"id":"zig","name":"Pack zig","version":"1.0","type":"language","keywords":["rust"],
             "systemPrompt":"P","rules":"R","description":"D"}])"));
}

TEST(SkillPackInstall, DownloadsAndUnpacksTheArchive)
{
    PackServer server;
    server.archive
        = gzip_tar({ tar_file("prompts/system.md", "be brief"), tar_file("a.txt", "1"), tar_file("b.txt", "2") });
    ChatFixture f;
    auto reply = f.call("install_skill_pack", install_args("rust", server.url("/pack.tar.gz")));
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << error_text(reply);
    EXPECT_EQ(test::read_file(skills(f) / "rust/prompts/system.md"), "be brief");

    // A reinstall unpacks over the folder: entries the new archive lacks stay.
    server.archive = gzip_tar({ tar_file("a.txt", "new") });
    auto again = install_args("rust", server.url("/pack.tar.gz"));
    again["name"] = "Renamed";
    ASSERT_EQ(f.call("install_skill_pack", again).kind, Reply::Kind::Ok);
    EXPECT_EQ(test::read_file(skills(f) / "rust/a.txt"), "new");
    EXPECT_EQ(test::read_file(skills(f) / "rust/b.txt"), "2");
    // Installing the same id again updates its row instead of adding a second one.
    auto packs = load_skill_packs(*f.state->db);
    ASSERT_EQ(packs->size(), 1u);
    EXPECT_EQ((*packs)[0].name, "Renamed");
}

TEST(SkillPackInstall, FailuresLeaveNothingBehind)
{
    PackServer server;
    // Small enough for each limit to be hit on its own. The noise is 102400 bytes and does not
    // compress, so its archive exceeds the 65536 allowed for a download. The 8 MiB of zeros
    // compress to well below that and fail only on the 1 MiB allowed unpacked.
    SkillPackLimits const small { .max_archive_bytes = 64 * 1024,
        .max_unpacked_bytes = 1 << 20,
        .max_entries = 10,
        .stall_timeout = std::chrono::seconds(1) };
    std::vector<FixtureEntry> crowd;
    for (int i = 0; i < 11; ++i)
        crowd.push_back(tar_file("f" + std::to_string(i), "x"));
    std::string noise = test_noise(100 * 1024);
    struct Case {
        char const* label;
        std::string url;
        std::string archive;
        std::string error;
    };
    // The errors are compared as prefixes, so those ending in "failed: " leave the rest of the
    // message open. The first word shows the stage: NETWORK_ERROR for the download, GENERIC_ERROR
    // for an archive that arrived but could not be unpacked.
    std::vector<Case> cases {
        { "404", server.url("/missing"), "", "NETWORK_ERROR: Network error: Download returned 404 Not Found" },
        { "not gzip", server.url("/text"), "", "GENERIC_ERROR: Failed to extract skill pack: not a gzip stream" },
        { "nothing listening", "http://127.0.0.1:1/x", "", "NETWORK_ERROR: Network error: Download failed: " },
        { "other scheme", "file:///etc/hostname", "", "NETWORK_ERROR: Network error: Download failed: " },
        { "redirect to another scheme", server.url("/to-file"), "", "NETWORK_ERROR: Network error: Download failed: " },
        { "stalled server", server.url("/stall"), "",
            "NETWORK_ERROR: Network error: Failed to read response: no data arrived for 1 s" },
        { "archive over its cap", server.url("/pack.tar.gz"), gzip_tar({ tar_file("noise", noise) }),
            "NETWORK_ERROR: Network error: Failed to read response: the reply is larger than 65536 bytes" },
        { "archive over its cap, no length", server.url("/chunked"), gzip_tar({ tar_file("noise", noise) }),
            "NETWORK_ERROR: Network error: Failed to read response: the reply is larger than 65536 bytes" },
        { "decompression bomb", server.url("/pack.tar.gz"),
            gzip_tar({ tar_file("a", "x"), tar_file("zeros", std::string(8 << 20, '\0')) }),
            "GENERIC_ERROR: Failed to extract skill pack: the archive unpacks to more than 1048576 bytes" },
        { "too many entries", server.url("/pack.tar.gz"), gzip_tar(crowd),
            "GENERIC_ERROR: Failed to extract skill pack: the archive has more than 10 entries" },
    };
    for (auto const& c : cases) {
        ChatFixture f;
        f.state->options.skill_pack_limits = small;
        // The handlers serve whatever is set here, so it has to be in place before the call; cases
        // that use other routes leave it empty.
        server.archive = c.archive;
        auto text = error_text(f.call("install_skill_pack", install_args("p", c.url)));
        EXPECT_TRUE(text.starts_with(c.error)) << c.label << ": " << text;
        EXPECT_EQ(skills_entries(f), std::vector<std::string> {}) << c.label << ": no folder, no staging left";
        EXPECT_TRUE(load_skill_packs(*f.state->db)->empty()) << c.label;
    }
}

TEST(SkillPackInstall, AServerThatNeverStallsStillMeetsTheDeadline)
{
    PackServer server;
    ChatFixture f;
    // The stall timeout is raised to 30 s, so the deadline of 1 s, which covers the whole
    // exchange, is the only limit that can end this one. /drip sends a byte about every 100 ms and
    // so keeps resetting any wait for data.
    f.state->options.skill_pack_limits.stall_timeout = std::chrono::seconds(30);
    f.state->options.skill_pack_limits.deadline = std::chrono::seconds(1);
    auto text = error_text(f.call("install_skill_pack", install_args("p", server.url("/drip"))));
    EXPECT_EQ(text, "NETWORK_ERROR: Network error: Failed to read response: the exchange took longer than 1 s");
    EXPECT_EQ(skills_entries(f), std::vector<std::string> {});
}

TEST(SkillPackInstall, MaliciousArchiveWritesNothingOutside)
{
    PackServer server;
    // The rooted path and the `..` path alone would not fail an unpack: the first loses its slash
    // and the second is skipped. The link leading above the pack is what makes the archive fail,
    // and it comes after "ok", so there is something to clean up.
    server.archive = gzip_tar({ tar_file("/abs.txt", "rooted"), tar_file("../../escaped", "x"), tar_file("ok", "ok"),
        tar_symlink("out", "../../.."), tar_file("out/escaped", "x") });
    ChatFixture f;
    auto text = error_text(f.call("install_skill_pack", install_args("evil", server.url("/pack.tar.gz"))));
    EXPECT_TRUE(text.starts_with("GENERIC_ERROR: Failed to extract skill pack: ")) << text;
    EXPECT_FALSE(fs::exists(f.home.path() / "escaped"));
    EXPECT_EQ(skills_entries(f), std::vector<std::string> {}) << "what was unpacked before the failure is gone";
    EXPECT_TRUE(load_skill_packs(*f.state->db)->empty());
}

TEST(SkillPackInstall, FailedReinstallKeepsThePreviousPack)
{
    PackServer server;
    server.archive = gzip_tar({ tar_file("a.txt", "1"), tar_file("sub/b.txt", "2") });
    ChatFixture f;
    ASSERT_EQ(f.call("install_skill_pack", install_args("rust", server.url("/pack.tar.gz"))).kind, Reply::Kind::Ok);
    // The two good files come before the bad link. An unpack straight into the installed folder
    // would have overwritten them by the time it failed, so their old contents show that it was
    // left alone.
    server.archive = gzip_tar(
        { tar_file("a.txt", "new"), tar_file("sub/b.txt", "new"), tar_symlink("out", "/"), tar_file("out/x", "x") });
    auto again = install_args("rust", server.url("/pack.tar.gz"));
    again["name"] = "Renamed";
    EXPECT_TRUE(
        error_text(f.call("install_skill_pack", again)).starts_with("GENERIC_ERROR: Failed to extract skill pack: "));
    EXPECT_EQ(test::read_file(skills(f) / "rust/a.txt"), "1");
    EXPECT_EQ(test::read_file(skills(f) / "rust/sub/b.txt"), "2");
    EXPECT_EQ(skills_entries(f), std::vector<std::string> { "rust" });
    // The old name shows that the row, too, is left as it was when the unpack fails.
    EXPECT_EQ((*load_skill_packs(*f.state->db))[0].name, "Pack rust");
}

TEST(SkillPackInstall, BadIdsAreRefusedBeforeAnything)
{
    PackServer server;
    server.archive = gzip_tar({ tar_file("a", "x") });
    // The explicit length keeps the NUL inside the id; as a plain literal it would end there and
    // become the valid id "a". The last two hold control characters above the ASCII printable
    // range: DEL, and U+0085 in its two-byte UTF-8 form.
    for (std::string id : std::vector<std::string> { "", ".", "..", "a/b", "a\\b", "C:x", std::string("a\0b", 3),
             "tab\there", "del\x7f", "c1\xC2\x85" }) {
        ChatFixture f;
        auto text = error_text(f.call("install_skill_pack", install_args(id, server.url("/pack.tar.gz"))));
        EXPECT_TRUE(text.starts_with("PATH_ERROR: Path error: Invalid skill pack id: ")) << text;
        // No request arrived, so the id is checked before the download starts.
        EXPECT_EQ(server.requests, 0);
        EXPECT_TRUE(fs::is_empty(skills(f)));
        EXPECT_FALSE(list_skill_pack_ids(*f.state->db)) << "the table was not even created";
    }
    // The counterpart to the loop: the same server and archive install under a good id, so the
    // refusals above were due to the ids. Dots and hyphens inside an id are allowed.
    ChatFixture f;
    EXPECT_EQ(f.call("install_skill_pack", install_args("ok.pack-1", server.url("/pack.tar.gz"))).kind,
        Reply::Kind::Ok);
}

TEST(SkillPackUninstall, RemovesTheRowAndThePacksFolderWhateverItHolds)
{
    ChatFixture f;
    // The order of these three calls matters. Uninstalling fails while there is no table, asking
    // for the ids answers with an empty list even then, and after that uninstalling an id that was
    // never installed succeeds.
    EXPECT_TRUE(error_text(f.call("uninstall_skill_pack", { { "id", "x" } }))
                    .starts_with("DATABASE_ERROR: Database error: no such table"));
    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, json::array());
    EXPECT_EQ(f.call("uninstall_skill_pack", { { "id", "never" } }).kind, Reply::Kind::Ok);

    auto& db = *f.state->db;
    // Writes rows directly, without an install, so that a row can name a path no install would
    // record. A failed ASSERT in here leaves only the lambda, not the test.
    auto row = [&](std::string id, fs::path path) {
        ASSERT_TRUE(upsert_skill_pack(db, SkillPackRow { id, id, "1", "language", "[]", "", "", "", path }));
    };
    fs::create_directories(skills(f) / "own/sub");
    test::write_file(skills(f) / "own/sub/big", std::string(4096, 'x'));
    // A half-finished unpack of "own" left in the skills directory. Uninstalling "own" has to take
    // it along, or the directory would not be empty at the end.
    fs::create_directories(skills(f) / ".own:unpacking-AbC123/half");
    row("own", skills(f) / "own");
    // A row naming a place outside the skills directory: only skills/<id> is the pack's.
    fs::create_directories(f.home.path() / "elsewhere");
    fs::create_directories(skills(f) / "foreign");
    row("foreign", f.home.path() / "elsewhere");
    // A link in the pack folder's place goes; what it points at stays.
    fs::create_directories(f.home.path() / "target");
    fs::create_directory_symlink(f.home.path() / "target", skills(f) / "linked");
    row("linked", skills(f) / "linked");
    // A row whose folder does not exist; the missing folder must not make the uninstall fail.
    row("gone", skills(f) / "gone");
    // A folder left without its row.
    fs::create_directories(skills(f) / "orphan/x");

    // The ids come from the rows, so "orphan", which has only a folder, is not among them, though
    // uninstalling it below still removes that folder.
    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, (json { "foreign", "gone", "linked", "own" }));
    for (auto id : { "own", "foreign", "linked", "gone", "orphan" })
        EXPECT_EQ(f.call("uninstall_skill_pack", { { "id", id } }).kind, Reply::Kind::Ok) << id;
    EXPECT_EQ(skills_entries(f), std::vector<std::string> {});
    // These two show the limit of the removal: neither the path stored in a row nor the target of
    // a link is followed out of the skills directory.
    EXPECT_TRUE(fs::exists(f.home.path() / "elsewhere"));
    EXPECT_TRUE(fs::exists(f.home.path() / "target"));
    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, json::array());
}
