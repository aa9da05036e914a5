/*
 * Exercises the table of installed models against a real SQLite file. Rows arrive in two ways: a
 * detected file inserts defaults and gives way to an existing row, while an upsert replaces the
 * row as a whole. Reading turns two JSON columns into capabilities and hardware requirements, with
 * a fallback for text that doesn't fit. Several tests drop the table to show which operations
 * report a database error and which answer as if nothing were installed.
 */
#include "db/model_records.hpp"
#include "records_fixture.hpp"

#include <nlohmann/json.hpp>

using namespace tavrel;

namespace {

// Adds a complete sample row and a way to put arbitrary text into the JSON columns.
struct ModelRecords : test::DatabaseFixture {
    // File name and path derive from the id, so "m" lives at /models/m.gguf, which the path
    // lookups rely on. The size, 4370000000, is above the 32-bit limit of 4294967296 and would
    // come back changed if it were narrowed on the way.
    InstalledModelRow row(std::string id, std::string name = "Model")
    {
        return InstalledModelRow { id, name, "2.0.0", id + ".gguf", "/models/" + id + ".gguf", 4370000000ull, "desc",
            R"(["chat","code"])", R"({"minRamGb":16,"minDiskGb":6,"minCpuCores":8,"gpuRequired":true,"minVramGb":4})",
            "2026-05-01T00:00:00Z", "2026-12-16T05:00:00+00:00" };
    }
    // Writes the columns directly, so text that is not valid JSON can be stored too. An id that
    // matches no row still counts as success, so insert the row first.
    void set_json_columns(std::string const& id, std::string const& capabilities, std::string const& hardware)
    {
        auto done = db->with([&](Connection& c) {
            return c.execute(
                "UPDATE installed_models SET capabilities_json = ?1, hardware_requirements_json = ?2 WHERE id = ?3",
                capabilities, hardware, id);
        });
        ASSERT_TRUE(done);
    }
};

// Requirements used when the stored JSON is missing or doesn't read: 8 GB of memory, 5 GB of disk,
// 4 cores, no GPU needed and no video memory figure.
HardwareRequirements const FALLBACK { 8, 5, 4, false, std::nullopt };

}

// A detected file brings only id, name, file name, path and size; the rest must come from
// defaults.
TEST_F(ModelRecords, DetectedModelListsWithDefaultsAndFallbacks)
{
    ASSERT_TRUE(insert_detected_model(*db, "m1", "m1", "m1.gguf", "/models/m1.gguf", 1234));
    auto models = load_installed_models(*db);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 1u);
    auto const& m = models->front();
    EXPECT_EQ(m.version, "1.0.0");
    EXPECT_EQ(m.description, "Auto-detected model");
    EXPECT_TRUE(m.capabilities.empty());
    EXPECT_EQ(m.hardware_requirements, FALLBACK);
    EXPECT_EQ(m.release_date, "");
    // The date depends on when the test runs, so only its length is checked; 19 characters fit a
    // date and time without fraction or offset.
    EXPECT_EQ(m.install_date.size(), 19u) << m.install_date;
    EXPECT_EQ(m.size, 1234u);
    EXPECT_EQ(m.storage_used, 1234u);
    // Format and quantization are read with SQL because the loaded model doesn't carry them.
    EXPECT_EQ(scalar("SELECT format || '/' || quantization FROM installed_models"), "GGUF/Q4_K_M");

    nlohmann::ordered_json j = m;
    EXPECT_EQ(j.dump().substr(0, 40), R"({"id":"m1","name":"m1","version":"1.0.0")");
    EXPECT_EQ(j["hardwareRequirements"].dump(),
        R"({"minRamGb":8,"minDiskGb":5,"minCpuCores":4,"gpuRequired":false,"minVramGb":null})");
    EXPECT_TRUE(j["lastUsedDate"].is_null());
    EXPECT_EQ(j["installedExtensions"].dump(), "[]");
    // Collecting the keys in iteration order checks both the full set and the order, without
    // depending on the install date.
    std::vector<std::string> keys;
    for (auto const& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "name", "version", "size", "description", "capabilities",
            "hardwareRequirements", "releaseDate", "installDate", "lastUsedDate", "storageUsed",
            "installedExtensions" }));
}

// The second call reports success but changes nothing, so scanning a folder again cannot overwrite
// the details of a downloaded model.
TEST_F(ModelRecords, DetectingAgainKeepsTheExistingRow)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("m1", "Downloaded")));
    ASSERT_TRUE(insert_detected_model(*db, "m1", "other", "m1.gguf", "/x", 1));
    EXPECT_EQ(load_installed_models(*db)->front().name, "Downloaded");
}

// The two columns fall back independently: capabilities to an empty list, requirements to FALLBACK
// as a whole, never mixed field by field. White space around the JSON is accepted, but other text
// after it is not.
TEST_F(ModelRecords, JsonColumnsFallBackWhenTheyDoNotRead)
{
    struct Case {
        char const* capabilities;
        char const* hardware;
        std::vector<std::string> expected_capabilities;
        HardwareRequirements expected_hardware;
    };
    // An object may leave out minVramGb and may have unknown keys, but a missing required key, a
    // repeated key, a wrong type, a negative or fractional number, or 4294967296, one more than 32
    // bits hold, is refused. An array gives the fields in order and needs all five, so
    // [1,2,3,true] fails while [1,2,3,true,null] reads.
    std::vector<Case> const cases {
        { R"(["a","b"])", R"({"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":true})", { "a", "b" },
            { 1, 2, 3, true, std::nullopt } },
        { " [\"a\"] \t\r\n",
            R"({"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false,"minVramGb":null,"x":1})", { "a" },
            { 1, 2, 3, false, std::nullopt } },
        { "[1]", R"({"minRamGb":1,"minDiskGb":2,"minCpuCores":3})", {}, FALLBACK },
        { R"(["a"] x)", R"({"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false} x)", {}, FALLBACK },
        { "not json", "[1,2,3,true,7]", {}, { 1, 2, 3, true, 7u } },
        { R"({"a":1})", R"({"minRamGb":-1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false})", {}, FALLBACK },
        { "", R"({"minRamGb":1.5,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false})", {}, FALLBACK },
        { "[]", R"({"minRamGb":4294967296,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false})", {}, FALLBACK },
        { "[]", R"({"minRamGb":"8","minDiskGb":2,"minCpuCores":3,"gpuRequired":false})", {}, FALLBACK },
        { "[]", R"({"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":0})", {}, FALLBACK },
        { "[]", "[1,2,3,true]", {}, FALLBACK },
        { "[\"a\",\"a\"]", R"({"minRamGb":1,"minRamGb":2,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false})",
            { "a", "a" }, FALLBACK },
        { "[]", "[1,2,3,true,null]", {}, { 1, 2, 3, true, std::nullopt } },
    };
    // One row is enough, since each case overwrites both of its JSON columns.
    ASSERT_TRUE(upsert_installed_model(*db, row("m")));
    for (auto const& c : cases) {
        set_json_columns("m", c.capabilities, c.hardware);
        auto m = load_installed_models(*db)->front();
        EXPECT_EQ(m.capabilities, c.expected_capabilities) << c.capabilities;
        EXPECT_EQ(m.hardware_requirements, c.expected_hardware) << c.hardware;
    }
}

// Each list skips a row only when a column it reads is damaged, so the two lists can differ in
// length.
TEST_F(ModelRecords, UnreadableRowsAreLeftOutOfTheList)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("good")));
    // SQLite keeps text or a blob that doesn't convert to the column's type, so both inserts
    // succeed and the trouble appears only on reading.
    sql("INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, installed_at)"
        " VALUES ('bad', 'n', 'v', 'f', 'p', 'not a number', 't');"
        "INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, installed_at, last_used_at)"
        " VALUES ('bad2', 'n', 'v', 'f', 'p', 1, 't', x'00');");
    auto models = load_installed_models(*db);
    ASSERT_EQ(models->size(), 1u);
    EXPECT_EQ(models->front().id, "good");
    auto summaries = list_model_summaries(*db, std::nullopt);
    EXPECT_EQ(summaries->size(), 2u); // bad2 has a readable size; bad does not
}

// Writing b a second time moves it behind c, giving a, c, b. Callers that take the first model are
// affected, since replacing a row can change which one that is.
TEST_F(ModelRecords, ListingKeepsWriteOrderAndAReplacedRowMovesToTheEnd)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("b")));
    ASSERT_TRUE(upsert_installed_model(*db, row("a")));
    ASSERT_TRUE(upsert_installed_model(*db, row("c")));
    ASSERT_TRUE(upsert_installed_model(*db, row("b")));
    std::vector<std::string> ids;
    auto models = load_installed_models(*db);
    for (auto const& m : *models)
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "c", "b" }));
    // The first star opens the result and the second the optional id inside it.
    EXPECT_EQ(**first_installed_model_id(*db), "a");
}

// An upsert doesn't merge with the old row. The quantization set at detection returns to NULL and
// sha256 to an empty string, because the upsert gives no value for them.
TEST_F(ModelRecords, UpsertOverADetectedRowResetsUnnamedColumns)
{
    ASSERT_TRUE(insert_detected_model(*db, "m", "m", "m.gguf", "/p", 1));
    ASSERT_TRUE(upsert_installed_model(*db, row("m")));
    // IFNULL is needed because joining text with NULL makes the whole SQL expression NULL. The
    // empty sha256 shows as the two slashes side by side.
    EXPECT_EQ(
        scalar(
            "SELECT format || '/' || IFNULL(quantization, 'NULL') || '/' || sha256 || '/' || version FROM installed_models"),
        "GGUF/NULL//2.0.0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM installed_models"), "1");
    auto m = load_installed_models(*db)->front();
    EXPECT_EQ(m.capabilities, (std::vector<std::string> { "chat", "code" }));
    EXPECT_EQ(m.hardware_requirements, (HardwareRequirements { 16, 6, 8, true, 4u }));
    EXPECT_EQ(m.size, 4370000000u);
}

// The same lookup has three answers for a missing model: an empty optional, a model-not-found
// error when switching, and a runtime error with advice to install when starting.
TEST_F(ModelRecords, FindModelPathInItsThreeForms)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("m")));
    EXPECT_EQ(**find_model_path(*db, "m"), "/models/m.gguf");
    EXPECT_EQ(*find_model_path_for_switch(*db, "m"), "/models/m.gguf");
    EXPECT_EQ(*find_model_path_for_start(*db, "m"), "/models/m.gguf");

    EXPECT_EQ(*find_model_path(*db, "x"), std::nullopt);
    EXPECT_EQ(find_model_path_for_switch(*db, "x").error(), AppError::model_not_found("x"));
    EXPECT_EQ(find_model_path_for_start(*db, "x").error().message(),
        "Runtime error: Model 'x' not found in installed models. Install it first.");

    // With the table gone the three forms answer with the same kinds as for an unknown id, so a
    // database failure doesn't show through here.
    sql("DROP TABLE installed_models");
    EXPECT_EQ(*find_model_path(*db, "m"), std::nullopt);
    EXPECT_EQ(find_model_path_for_switch(*db, "m").error().kind(), ErrorKind::ModelNotFound);
    EXPECT_EQ(find_model_path_for_start(*db, "m").error().kind(), ErrorKind::RuntimeError);
}

// Covers an empty table first, where counting gives 0 and the first id is empty, neither of them
// an error.
TEST_F(ModelRecords, LookupsAndCounts)
{
    EXPECT_EQ(*count_installed_models(*db), 0u);
    EXPECT_EQ(*first_installed_model_id(*db), std::nullopt);
    ASSERT_TRUE(upsert_installed_model(*db, row("m")));
    EXPECT_EQ(*count_installed_models(*db), 1u);
    EXPECT_TRUE(*model_exists(*db, "m"));
    // Ids are compared with case, so "M" is not "m".
    EXPECT_FALSE(*model_exists(*db, "M"));
    EXPECT_TRUE(require_model_installed(*db, "m"));
    EXPECT_EQ(require_model_installed(*db, "x").error(), AppError::model_not_found("x"));
    // Either a known id or a known path is enough. A file already listed under another id
    // therefore counts as registered.
    EXPECT_TRUE(*model_file_registered(*db, "m", "/elsewhere"));
    EXPECT_TRUE(*model_file_registered(*db, "other", "/models/m.gguf"));
    EXPECT_FALSE(*model_file_registered(*db, "other", "/elsewhere"));
}

// Dropping the table makes each query fail. Counting, the first id and the registration check
// answer as for an empty table, and require_model_installed says not found. Only model_exists and
// the two lists pass the database error on.
TEST_F(ModelRecords, FailuresInsideTheLockMapAsEachOperationSays)
{
    sql("DROP TABLE installed_models");
    EXPECT_EQ(*count_installed_models(*db), 0u);
    EXPECT_EQ(*first_installed_model_id(*db), std::nullopt);
    EXPECT_FALSE(*model_file_registered(*db, "m", "/p"));
    EXPECT_EQ(require_model_installed(*db, "m").error(), AppError::model_not_found("m"));
    EXPECT_EQ(model_exists(*db, "m").error().message(), "Database error: no such table: installed_models");
    EXPECT_EQ(load_installed_models(*db).error().kind(), ErrorKind::Database);
    EXPECT_EQ(list_model_summaries(*db, std::nullopt).error().kind(), ErrorKind::Database);
}

// Deleting an unknown model is an error, but updating one succeeds without effect.
TEST_F(ModelRecords, DeleteAndUpdate)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("a")));
    ASSERT_TRUE(upsert_installed_model(*db, row("b")));
    EXPECT_EQ(delete_installed_model(*db, "x").error().message(), "Model not found: x");
    ASSERT_TRUE(delete_installed_model(*db, "a"));
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM installed_models"), "b");

    // The unknown id comes first; the same values are then written to b, the only row left.
    ASSERT_TRUE(update_model_metadata(*db, "3.0.0", R"(["x"])", "{}", "nope"));
    ASSERT_TRUE(update_model_metadata(*db, "3.0.0", R"(["x"])", "{}", "b"));
    auto m = load_installed_models(*db)->front();
    EXPECT_EQ(m.version, "3.0.0");
    EXPECT_EQ(m.capabilities, std::vector<std::string> { "x" });
    // An empty object lacks the required keys, so the requirements read as FALLBACK.
    EXPECT_EQ(m.hardware_requirements, FALLBACK);
}

// The ids run against the names, z for Alpha and a for Beta, so sorting by id would give the wrong
// order.
TEST_F(ModelRecords, SummariesAreOrderedByNameAndMarkTheActiveModel)
{
    ASSERT_TRUE(upsert_installed_model(*db, row("z", "Alpha")));
    ASSERT_TRUE(insert_detected_model(*db, "a", "Beta", "a.gguf", "/a", 7));
    auto none = *list_model_summaries(*db, std::nullopt);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].id, "z");
    EXPECT_FALSE(none[0].active || none[1].active);
    // An active id that isn't installed marks nothing and is not an error.
    EXPECT_FALSE((*list_model_summaries(*db, "nope"))[0].active);
    auto active = *list_model_summaries(*db, "a");
    EXPECT_TRUE(active[1].active);
    EXPECT_FALSE(active[0].active);
    // The upserted row has no quantization and writes null, while the detected one shows its
    // default.
    EXPECT_EQ(nlohmann::ordered_json(active[0]).dump(),
        R"({"id":"z","name":"Alpha","active":false,"sizeBytes":4370000000,"quantization":null})");
    EXPECT_EQ(nlohmann::ordered_json(active[1]).dump(),
        R"({"id":"a","name":"Beta","active":true,"sizeBytes":7,"quantization":"Q4_K_M"})");
}
