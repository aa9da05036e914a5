/*
 * Exercises the installed skill packs table and the in-memory copy of its packs that chats use.
 * Rows are written by upsert or by raw SQL, then read back as full packs, as ids or as a path; the
 * full reading skips rows it cannot decode. The table has to be created before writes can work,
 * and the tests cover both sides of that. The last test follows the cached copy through writes
 * that should and should not replace it.
 */
#include "db/skill_records.hpp"
#include "records_fixture.hpp"

#include "db/subscription_records.hpp"
#include "skills/chat_skill_packs.hpp"

using namespace tavrel;

namespace {

struct SkillRecords : test::DatabaseFixture {
    // Keywords are passed as JSON text, as the row holds them, so a test can supply text that does
    // not parse.
    SkillPackRow pack(std::string id, std::string keywords = R"(["rust","cargo"])")
    {
        return SkillPackRow { id, "Pack " + id, "1.0", "language", keywords, "prompt", "rules", "desc",
            "/skills/" + id };
    }
};

}

TEST_F(SkillRecords, TableIsCreatedOnDemand)
{
    // These two readers treat a missing table as empty and do not create it: the delete that
    // follows still fails with "no such table".
    EXPECT_EQ(*find_skill_pack_path(*db, "p"), std::nullopt);
    EXPECT_EQ(*load_skill_packs(*db), std::vector<SkillPack> {});
    auto deleted = delete_skill_pack(*db, "p");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), "Database error: no such table: installed_skill_packs");
    EXPECT_EQ(list_skill_pack_ids(*db).error().kind(), ErrorKind::Database);
    EXPECT_EQ(upsert_skill_pack(*db, pack("p")).error().kind(), ErrorKind::Database);

    ASSERT_TRUE(ensure_skill_packs_table(*db));
    // The second call shows that creating the table again is harmless.
    ASSERT_TRUE(ensure_skill_packs_table(*db));
    // Deleting an id that has no row succeeds; only the missing table made it fail above.
    EXPECT_TRUE(delete_skill_pack(*db, "p"));
    EXPECT_EQ(*list_skill_pack_ids(*db), std::vector<std::string> {});
}

TEST_F(SkillRecords, PacksListInInstallOrderAndIdsInIdOrder)
{
    ASSERT_TRUE(ensure_skill_packs_table(*db));
    ASSERT_TRUE(upsert_skill_pack(*db, pack("b")));
    ASSERT_TRUE(upsert_skill_pack(*db, pack("a", "not json")));
    ASSERT_TRUE(upsert_skill_pack(*db, pack("c", "[\"x\", 1]")));
    // Writing "b" again moves it to the end, so the packs list as a, c, b although b was inserted
    // first. The row count stays at three.
    ASSERT_TRUE(upsert_skill_pack(*db, pack("b", R"(["second"])")));
    auto packs = *load_skill_packs(*db);
    ASSERT_EQ(packs.size(), 3u);
    EXPECT_EQ(packs[0].id, "a");
    EXPECT_TRUE(packs[0].keywords.empty());
    // This is "c", whose keywords hold a string and a number. One element of the wrong type
    // empties the whole list; "x" is not kept.
    EXPECT_TRUE(packs[1].keywords.empty());
    EXPECT_EQ(packs[2], (SkillPack { "b", "Pack b", { "second" }, "prompt", "rules", "/skills/b" }));
    EXPECT_EQ(*list_skill_pack_ids(*db), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(**find_skill_pack_path(*db, "b"), "/skills/b");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM installed_skill_packs"), "3");
}

TEST_F(SkillRecords, UnreadableRowsAreLeftOut)
{
    ASSERT_TRUE(ensure_skill_packs_table(*db));
    ASSERT_TRUE(upsert_skill_pack(*db, pack("good")));
    // The first row has a blob in rules, a column the full reading needs as text, so that pack is
    // left out. The id listing does not read rules and still counts it.
    sql("INSERT INTO installed_skill_packs (id, name, version, rules) VALUES ('nullrules', 'n', 'v', x'00');"
        "INSERT INTO installed_skill_packs (id, name, version) VALUES (7, 'n', 'v');");
    auto packs = *load_skill_packs(*db);
    ASSERT_EQ(packs.size(), 2u); // the integer id 7 is stored as the text '7'
    EXPECT_EQ(packs[0].id, "good");
    EXPECT_EQ(list_skill_pack_ids(*db)->size(), 3u);
    sql("INSERT INTO installed_skill_packs (id, name, version) VALUES (x'00', 'n', 'v')");
    // The new row's id is itself a blob, so now the id listing leaves it out as well and stays at
    // 3.
    EXPECT_EQ(list_skill_pack_ids(*db)->size(), 3u);
}

// A chat's packs come from memory until a write to the packs' rows has committed; other
// writes, such as the usage count every chat makes, leave the copy in use.
TEST_F(SkillRecords, ChatPacksAreReadAgainOnlyAfterAWriteToThem)
{
    ChatSkillPacks packs;
    auto first = packs.get(*db);
    EXPECT_TRUE(first->empty()) << "the table is made on demand";
    // This compares the returned pointers, not the packs, so it fails if an equal list is read
    // afresh.
    EXPECT_EQ(packs.get(*db), first);
    ASSERT_TRUE(increment_daily_usage(*db, UtcClock()));
    EXPECT_EQ(packs.get(*db), first) << "a write to another table made the copy stale";

    // No explicit table creation is needed here, because the first get has already made the table.
    ASSERT_TRUE(upsert_skill_pack(*db, pack("a")));
    auto installed = packs.get(*db);
    EXPECT_EQ(*installed, *load_skill_packs(*db));
    ASSERT_TRUE(upsert_skill_pack(*db, pack("a", R"(["zig"])")));
    EXPECT_EQ(packs.get(*db)->at(0).keywords, std::vector<std::string> { "zig" });
    ASSERT_TRUE(delete_skill_pack(*db, "a"));
    EXPECT_TRUE(packs.get(*db)->empty());
}
