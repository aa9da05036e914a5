/*
 * Checks how the model list is obtained and written: the built-in entries, the reply of the
 * registry, and the texts and download addresses derived from them. Tests of fetching go through a
 * fixture with a local cloud server, while those of parsing hand a reply text straight to the
 * reader. The tests set two levels of tolerance: a reply without a usable entry gives way to the
 * built-in list, and a usable entry with a bad optional member keeps its place with a default for
 * that member.
 */
#include "model_fixture.hpp"
#include "models/model_catalog.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using Tree = nlohmann::ordered_json;

namespace {

// Keeps order and duplicates, so one comparison covers which models are listed, how often and in
// what sequence.
std::vector<std::string> ids(std::vector<RegistryModel> const& models)
{
    std::vector<std::string> out;
    for (auto const& m : models)
        out.push_back(m.id);
    return out;
}

// Also the mark of a fallback: the registry replies in these tests use other ids, so seeing these
// three means the reply was not used.
std::vector<std::string> const builtin_ids { "phi-3-mini", "mistral-7b-instruct", "qwen2.5-coder-3b" };

}

TEST(ModelCatalog, BuiltInEntriesAreWrittenInTheirKeyOrder)
{
    auto catalogue = builtin_model_catalog();
    EXPECT_EQ(ids(catalogue), builtin_ids);
    // The comparison is byte for byte, so it fixes the order of the keys, the absence of blanks
    // and that a missing minVramGb is written as null instead of being left out.
    EXPECT_EQ(to_json(catalogue[0]).dump(),
        R"({"id":"phi-3-mini","name":"Tavrel Lite 1.0","version":"1.0.0","size":2300000000,)"
        R"("description":"Tavrel's lightweight AI model optimized for fast coding assistance. Great for code completion, debugging, and explanations.",)"
        R"("capabilities":["code-generation","text-generation","reasoning","debugging"],)"
        R"("hardwareRequirements":{"minRamGb":4,"minDiskGb":3,"minCpuCores":2,"gpuRequired":false,"minVramGb":null},)"
        R"("releaseDate":"2026-05-01T00:00:00Z"})");
    EXPECT_EQ(catalogue[1].name, "Tavrel Pro 7B");
    EXPECT_EQ(catalogue[1].size, 4370000000u);
    // The values stand in the order of the JSON keys: 8 GB of memory, 5 GB of disk, 4 cores, no
    // GPU needed and no video memory given.
    EXPECT_EQ(catalogue[1].hardware_requirements, (HardwareRequirements { 8, 5, 4, false, std::nullopt }));
    EXPECT_EQ(catalogue[2].name, "Tavrel Coder 3B");
    EXPECT_EQ(catalogue[2].capabilities,
        (std::vector<std::string> { "code-generation", "code-completion", "documentation" }));
}

TEST(ModelCatalog, UnusableRegistryGivesTheBuiltInList)
{
    // Where a case is about something other than the entries, its body holds a usable one, so
    // nothing else can explain the fallback. The status 500 reply would be accepted with 200, and
    // the oversized reply is valid JSON, padded with as many blanks as the cap allows bytes, so
    // its length alone rules it out.
    struct Case {
        char const* what;
        std::string body;
        int status;
    } cases[] = {
        { "empty array", "[]", 200 },
        { "object", R"({"models":[]})", 200 },
        { "status 500", R"([{"id":"x","name":"X","version":"1"}])", 500 },
        { "not JSON", "<html>", 200 },
        { "trailing bytes", R"([{"id":"x","name":"X","version":"1"}] x)", 200 },
        { "no usable entry", R"([{"id":"x","name":"X"}, 7, null])", 200 },
        { "over the reply cap",
            R"([{"id":"x","name":"X","version":"1"})" + std::string(CloudClient::max_reply_bytes, ' ') + "]", 200 },
    };
    for (auto const& c : cases) {
        // Each case gets its own fixture, so no reply or state carries over from the one before.
        test::ModelFixture f;
        f.cloud.reply(c.body, c.status);
        EXPECT_EQ(ids(fetch_registry(f.state->cloud_client)), builtin_ids) << c.what;
    }
    test::ModelFixture offline;
    // The server stops only after the fixture is built, so the client has an address at which
    // nobody answers.
    offline.cloud.stop();
    EXPECT_EQ(ids(fetch_registry(offline.state->cloud_client)), builtin_ids) << "offline";
}

TEST(ModelCatalog, RegistryEntriesAreKeptInOrderWithDuplicates)
{
    test::ModelFixture f;
    // The blanks around the array are allowed. Both entries with id a stay, the later one neither
    // replacing nor merging with the first.
    f.cloud.reply(R"( [{"id":"a","name":"A","version":"2"}, {"id":"b","name":"B","version":"1"},
                       {"id":"a","name":"A again","version":"3"}] )");
    auto models = fetch_registry(f.state->cloud_client);
    EXPECT_EQ(ids(models), (std::vector<std::string> { "a", "b", "a" }));
    EXPECT_EQ(models[2].name, "A again");
    // One fetch means one request.
    EXPECT_EQ(f.cloud.registry_requests(), 1);
}

TEST(ModelCatalog, EntryMembersFallBackOneByOne)
{
    auto const defaults = HardwareRequirements { 4, 3, 2, false, std::nullopt };
    // Each case adds members to an otherwise complete entry and expects the others to keep their
    // defaults. A bad member costs its own value, never the entry.
    struct Case {
        char const* what;
        std::string members; // added to {"id":"m","name":"M","version":"1"}
        // Whole numbers count, as a JSON number or as text with at most one plus sign. 4.37e9
        // gives 0 although its value is whole, because its notation makes it a floating-point
        // number. 9223372036854775808 is 2^63, one more than a signed 64-bit number holds, and
        // gives 0 as well.
        std::uint64_t size;
        // The list is taken whole or not at all: with one element that is not a text, the valid
        // "reasoning" beside it is dropped too.
        std::vector<std::string> capabilities;
        // All or nothing here as well: a single missing, negative, fractional or too large value
        // brings back all five defaults, even where the others are valid. 4294967296 is 2^32, one
        // past the 32-bit range. As an object the requirements may omit minVramGb; as a list they
        // need all five values, so the one with four is refused.
        HardwareRequirements requirements;
    } cases[] = {
        { "nothing else", "", 0, {}, defaults },
        { "size as number", R"("sizeBytes":4370000000)", 4370000000u, {}, defaults },
        { "size as text", R"("sizeBytes":"4370000000")", 4370000000u, {}, defaults },
        { "size as signed text", R"("sizeBytes":"+12")", 12, {}, defaults },
        { "size with exponent", R"("sizeBytes":4.37e9)", 0, {}, defaults },
        { "size with fraction", R"("sizeBytes":12.5)", 0, {}, defaults },
        { "size text with blanks", R"("sizeBytes":" 12")", 0, {}, defaults },
        { "size text with two signs", R"("sizeBytes":"+-12")", 0, {}, defaults },
        { "negative size", R"("sizeBytes":-5)", 0, {}, defaults },
        { "negative size text", R"("sizeBytes":"-5")", 0, {}, defaults },
        { "size above the signed range", R"("sizeBytes":9223372036854775808)", 0, {}, defaults },
        { "size as boolean", R"("sizeBytes":true)", 0, {}, defaults },
        { "capabilities", R"("capabilities":["reasoning","chat"])", 0, { "reasoning", "chat" }, defaults },
        { "capability not a text", R"("capabilities":["reasoning",7])", 0, {}, defaults },
        { "capabilities not a list", R"("capabilities":"reasoning")", 0, {}, defaults },
        { "requirements",
            R"("hardwareRequirements":{"minRamGb":16,"minDiskGb":9,"minCpuCores":8,"gpuRequired":true,"minVramGb":6})",
            0, {}, { 16, 9, 8, true, 6u } },
        { "requirements as five values", R"("hardwareRequirements":[16,9,8,false,null])", 0, {},
            { 16, 9, 8, false, std::nullopt } },
        { "requirements as four values", R"("hardwareRequirements":[16,9,8,false])", 0, {}, defaults },
        { "requirements without gpuRequired", R"("hardwareRequirements":{"minRamGb":16,"minDiskGb":9,"minCpuCores":8})",
            0, {}, defaults },
        { "requirement as text",
            R"("hardwareRequirements":{"minRamGb":"16","minDiskGb":9,"minCpuCores":8,"gpuRequired":false})", 0, {},
            defaults },
        { "negative requirement",
            R"("hardwareRequirements":{"minRamGb":-1,"minDiskGb":9,"minCpuCores":8,"gpuRequired":false})", 0, {},
            defaults },
        { "requirement above 32 bits",
            R"("hardwareRequirements":{"minRamGb":4294967296,"minDiskGb":9,"minCpuCores":8,"gpuRequired":false})", 0,
            {}, defaults },
        { "requirement with fraction",
            R"("hardwareRequirements":{"minRamGb":1.5,"minDiskGb":9,"minCpuCores":8,"gpuRequired":false})", 0, {},
            defaults },
        // The reply is read as one JSON tree, where a repeated key keeps its last value.
        { "repeated requirement key",
            R"("hardwareRequirements":{"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false,"minRamGb":16})",
            0, {}, { 16, 2, 3, false, std::nullopt } },
        { "repeated size key", R"("sizeBytes":"x","sizeBytes":7)", 7, {}, defaults },
        { "unknown requirement keys",
            R"("hardwareRequirements":{"minRamGb":1,"minDiskGb":2,"minCpuCores":3,"gpuRequired":false,"npu":true})", 0,
            {}, { 1, 2, 3, false, std::nullopt } },
    };
    for (auto const& c : cases) {
        // The comma is added only when members follow, since a trailing one would make the body
        // invalid JSON. With no members the entry ends after "version":"1".
        auto body
            = R"([{"id":"m","name":"M","version":"1")" + std::string(c.members.empty() ? "" : ",") + c.members + "}]";
        auto models = read_registry_reply(body);
        // An ASSERT, because the checks below index the first element.
        ASSERT_EQ(models.size(), 1u) << c.what;
        EXPECT_EQ(models[0].size, c.size) << c.what;
        EXPECT_EQ(models[0].capabilities, c.capabilities) << c.what;
        EXPECT_EQ(models[0].hardware_requirements, c.requirements) << c.what;
        EXPECT_EQ(models[0].description, "") << c.what;
    }
}

// The id, name and version must all be there and be texts. Here a lacks its version, b has a
// number for it, the third entry has no id, and two elements are not objects. Only e remains, and
// its bad neighbours do not spoil the reply.
TEST(ModelCatalog, EntriesWithoutTheirTextsAreDropped)
{
    auto models = read_registry_reply(R"([{"id":"a","name":"A"}, {"id":"b","name":"B","version":1},
        {"name":"C","version":"1"}, "d", [], {"id":"e","name":"E","version":"1","description":"E!","releaseDate":"2026"}])");
    ASSERT_EQ(ids(models), (std::vector<std::string> { "e" }));
    EXPECT_EQ(models[0].description, "E!");
    EXPECT_EQ(models[0].release_date, "2026");
    // The entry gives no requirements, so the defaults are filled in while reading and appear when
    // it is written again.
    EXPECT_EQ(to_json(models[0])["hardwareRequirements"].dump(),
        R"({"minRamGb":4,"minDiskGb":3,"minCpuCores":2,"gpuRequired":false,"minVramGb":null})");
}

TEST(ModelCatalog, ColumnTextsAreCompact)
{
    // The blank inside "b c" belongs to the value and stays; none is added between elements. An
    // empty list is still written as a JSON array.
    EXPECT_EQ(capabilities_to_json({ "a", "b c" }), R"(["a","b c"])");
    EXPECT_EQ(capabilities_to_json({}), "[]");
    EXPECT_EQ(hardware_requirements_to_json({ 8, 5, 4, true, 2u }),
        R"({"minRamGb":8,"minDiskGb":5,"minCpuCores":4,"gpuRequired":true,"minVramGb":2})");
}

TEST(ModelCatalog, DownloadAddressComesFromTheFirstMatchingEntry)
{
    // The entries have neither name nor version, so this lookup is less strict than the catalogue
    // reader and goes by id alone. With two entries for a, the first address wins. An entry
    // without an address, or with a number for one, gives no result, just as an unknown id does.
    auto body = R"([{"id":"a","downloadUrl":"http://one"}, {"id":"a","downloadUrl":"http://two"},
                    {"id":"b"}, {"id":"c","downloadUrl":5}, {"id":"d","downloadUrl":""}])";
    EXPECT_EQ(download_url_in_reply(body, "a"), "http://one");
    EXPECT_EQ(download_url_in_reply(body, "b"), std::nullopt);
    EXPECT_EQ(download_url_in_reply(body, "c"), std::nullopt);
    EXPECT_EQ(download_url_in_reply(body, "d"), "");
    EXPECT_EQ(download_url_in_reply(body, "z"), std::nullopt);
    // A reply that is not an array gives no address instead of throwing.
    EXPECT_EQ(download_url_in_reply("{}", "a"), std::nullopt);

    // The base comes without a trailing slash, as the path appended to it begins with one. An id
    // outside the built-in list has no fixed location.
    EXPECT_EQ(builtin_download_url("http://host/base", "qwen2.5-coder-3b"),
        "http://host/base/Qwen/Qwen2.5-Coder-3B-Instruct-GGUF/resolve/main/qwen2.5-coder-3b-instruct-q4_k_m.gguf");
    EXPECT_EQ(builtin_download_url("http://host/base", "other"), std::nullopt);
}
