#include "db/skill_records.hpp"
#include "support/loopback_server.hpp"

#include "../chat/chat_fixture.hpp"
#include "archive_fixture.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

json install_args(std::string id, json url = nullptr)
{
    json args = { { "id", id }, { "name", "Pack " + id }, { "version", "1.0" }, { "skillType", "language" },
        { "keywords", R"(["rust"])" }, { "systemPrompt", "P" }, { "rules", "R" }, { "description", "D" } };
    if (!url.is_null())
        args["downloadUrl"] = url;
    return args;
}

struct PackServer {
    test::LoopbackServer server;
    std::string archive;
    int requests = 0;
    PackServer()
    {
        server.server().Get("/pack.tar.gz", [this](httplib::Request const&, httplib::Response& res) {
            ++requests;
            res.set_content(archive, "application/gzip");
        });
        server.server().Get("/text", [this](httplib::Request const&, httplib::Response& res) {
            ++requests;
            res.set_content("plain words", "text/plain");
        });
        server.server().Get("/to-file", [](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server.start();
    }
    std::string url(std::string const& path) const { return server.url() + path; }
};

fs::path skills(ChatFixture& f) { return f.state->data_paths.skills_dir; }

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
        EXPECT_EQ((*packs)[0].local_path, path_text(skills(f) / "rust"));
        EXPECT_EQ((*packs)[0].keywords, std::vector<std::string> { "rust" });
    }
}

TEST(SkillPackInstall, DownloadsAndUnpacksTheArchive)
{
    PackServer server;
    server.archive = gzip_tar({ tar_file("prompts/system.md", "be brief"), tar_file("a.txt", "1"), tar_file("b.txt", "2") });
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
    auto packs = load_skill_packs(*f.state->db);
    ASSERT_EQ(packs->size(), 1u);
    EXPECT_EQ((*packs)[0].name, "Renamed");
}

TEST(SkillPackInstall, DownloadFailures)
{
    PackServer server;
    struct Case {
        char const* label;
        std::string url;
        std::string error;
        bool folder_left;
    };
    std::vector<Case> cases {
        { "404", server.url("/missing"), "NETWORK_ERROR: Network error: Download returned 404 Not Found", false },
        { "not gzip", server.url("/text"), "GENERIC_ERROR: Failed to extract skill pack: not a gzip stream", true },
        { "nothing listening", "http://127.0.0.1:1/x", "NETWORK_ERROR: Network error: Download failed: ", false },
        { "other scheme", "file:///etc/hostname", "NETWORK_ERROR: Network error: Download failed: ", false },
        { "redirect to another scheme", server.url("/to-file"), "NETWORK_ERROR: Network error: Download failed: ", false },
    };
    for (auto const& c : cases) {
        ChatFixture f;
        auto text = error_text(f.call("install_skill_pack", install_args("p", c.url)));
        EXPECT_TRUE(text.starts_with(c.error)) << c.label << ": " << text;
        EXPECT_EQ(fs::exists(skills(f) / "p"), c.folder_left) << c.label;
        EXPECT_TRUE(load_skill_packs(*f.state->db)->empty()) << c.label;
    }
}

TEST(SkillPackInstall, MaliciousArchiveWritesNothingOutside)
{
    PackServer server;
    server.archive = gzip_tar({ tar_file("/abs.txt", "rooted"), tar_file("../../escaped", "x"), tar_file("ok", "ok"),
        tar_symlink("out", "../../.."), tar_file("out/escaped", "x") });
    ChatFixture f;
    auto text = error_text(f.call("install_skill_pack", install_args("evil", server.url("/pack.tar.gz"))));
    EXPECT_TRUE(text.starts_with("GENERIC_ERROR: Failed to extract skill pack: ")) << text;
    EXPECT_EQ(test::read_file(skills(f) / "evil/abs.txt"), "rooted");
    EXPECT_EQ(test::read_file(skills(f) / "evil/ok"), "ok");
    EXPECT_FALSE(fs::exists(f.home.path() / "escaped"));
    EXPECT_FALSE(fs::exists(skills(f) / "escaped"));
    EXPECT_TRUE(load_skill_packs(*f.state->db)->empty());
}

TEST(SkillPackInstall, BadIdsAreRefusedBeforeAnything)
{
    PackServer server;
    server.archive = gzip_tar({ tar_file("a", "x") });
    for (std::string id : std::vector<std::string> { "", ".", "..", "a/b", "a\\b", "C:x", std::string("a\0b", 3), "tab\there", "del\x7f", "c1\xC2\x85" }) {
        ChatFixture f;
        auto text = error_text(f.call("install_skill_pack", install_args(id, server.url("/pack.tar.gz"))));
        EXPECT_TRUE(text.starts_with("PATH_ERROR: Path error: Invalid skill pack id: ")) << text;
        EXPECT_EQ(server.requests, 0);
        EXPECT_TRUE(fs::is_empty(skills(f)));
        EXPECT_FALSE(list_skill_pack_ids(*f.state->db)) << "the table was not even created";
    }
    ChatFixture f;
    EXPECT_EQ(f.call("install_skill_pack", install_args("ok.pack-1", server.url("/pack.tar.gz"))).kind, Reply::Kind::Ok);
}

TEST(SkillPackUninstall, RemovesTheRowAndOnlyThePacksOwnFolder)
{
    ChatFixture f;
    EXPECT_TRUE(error_text(f.call("uninstall_skill_pack", { { "id", "x" } })).starts_with("DATABASE_ERROR: Database error: no such table"));
    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, json::array());
    EXPECT_EQ(f.call("uninstall_skill_pack", { { "id", "never" } }).kind, Reply::Kind::Ok);

    auto& db = *f.state->db;
    auto row = [&](std::string id, fs::path path) {
        ASSERT_TRUE(upsert_skill_pack(db, SkillPackRow { id, id, "1", "language", "[]", "", "", "", path }));
    };
    fs::create_directories(skills(f) / "own/sub");
    row("own", skills(f) / "own");
    fs::create_directories(f.home.path() / "elsewhere");
    row("foreign", f.home.path() / "elsewhere");
    fs::create_directories(f.home.path() / "target");
    fs::create_directory_symlink(f.home.path() / "target", skills(f) / "linked");
    row("linked", skills(f) / "linked");
    row("gone", skills(f) / "gone");

    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, (json { "foreign", "gone", "linked", "own" }));
    for (auto id : { "own", "foreign", "linked", "gone" })
        EXPECT_EQ(f.call("uninstall_skill_pack", { { "id", id } }).kind, Reply::Kind::Ok) << id;
    EXPECT_FALSE(fs::exists(skills(f) / "own"));
    EXPECT_TRUE(fs::exists(f.home.path() / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(skills(f) / "linked"));
    EXPECT_TRUE(fs::exists(f.home.path() / "target"));
    EXPECT_EQ(f.call("get_installed_skill_ids", json::object()).value, json::array());
}
