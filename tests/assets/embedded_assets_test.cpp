/*
 * Checks the tables of front-end files built into the program, one made from a fixture directory
 * and one from the real front end. The fixture table is compared with its directory byte by byte,
 * the script digests are computed anew with libsodium, and content types are checked by path
 * alone.
 */
#include "assets/embedded_assets.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>

namespace tavrel::test {
EmbeddedAssetMap const& fixture_assets();
}

namespace {

using tavrel::EmbeddedAssetMap;
namespace fs = std::filesystem;

// Builds a hash as a Content-Security-Policy writes it, quotes included. SHA-256 gives 32 bytes,
// which are 44 characters in padded base64; with 8 characters before and 1 after, that makes the
// 53 checked below.
std::string digest_of(std::string const& bytes)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// The one path "/assets/<stem>-*.js" of a table.
std::string script_path(EmbeddedAssetMap const& map, std::string const& stem)
{
    std::string found;
    for (auto const& p : map.paths())
        if (p.starts_with("/assets/" + stem + "-") && p.ends_with(".js")) {
            // A second match would make it unclear which script a digest belongs to, so it fails
            // the test.
            EXPECT_TRUE(found.empty()) << "two " << stem << " scripts: " << found << ", " << p;
            found = p;
        }
    // Empty if nothing matched; callers have to check for that.
    return found;
}

TEST(EmbeddedAssets, FixtureTableHoldsEveryFileWithItsBytes)
{
    auto const& map = tavrel::test::fixture_assets();
    fs::path dist = TAVREL_FIXTURE_DIST;
    std::vector<std::string> on_disk;
    for (auto const& item : fs::recursive_directory_iterator(dist))
        if (item.is_regular_file())
            on_disk.push_back("/" + fs::relative(item.path(), dist).generic_string());
    // A directory is walked in no particular order, while the table's paths are expected sorted.
    std::sort(on_disk.begin(), on_disk.end());
    ASSERT_EQ(map.paths(), on_disk);
    for (auto const& path : on_disk) {
        auto file = map.find(path);
        ASSERT_TRUE(file) << path;
        // The leading slash is cut off because joining an absolute path would replace dist instead
        // of extending it.
        EXPECT_EQ(file->bytes, tavrel::test::read_file(dist / path.substr(1))) << path;
    }
    EXPECT_TRUE(map.contains("/Rect Logo.png")) << "names keep their spaces";
    EXPECT_FALSE(map.find("/Rect%20Logo.png")) << "lookup takes decoded paths";
    EXPECT_FALSE(map.find("index.html")) << "paths begin with a slash";
    EXPECT_FALSE(map.find("/missing.js"));
}

TEST(EmbeddedAssets, DigestsAreTheSha256OfCoreEventAndMainScript)
{
    for (auto const* map : { &tavrel::test::fixture_assets(), &tavrel::embedded_assets() }) {
        auto const& digests = map->script_digests();
        // The digests have a fixed order, core, event, index, and i follows the stems through it.
        int i = 0;
        for (auto const* stem : { "core", "event", "index" }) {
            auto path = script_path(*map, stem);
            ASSERT_FALSE(path.empty()) << "no " << stem << " script";
            auto file = map->find(path);
            ASSERT_TRUE(file) << path;
            EXPECT_EQ(digests[i], digest_of(file->bytes)) << path;
            EXPECT_EQ(digests[i].size(), 53u) << path;
            ++i;
        }
    }
}

TEST(EmbeddedAssets, BuiltFrontEndHasItsPage)
{
    auto const& map = tavrel::embedded_assets();
    auto page = map.find("/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes.find("<html"), std::string::npos);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension)
{
    // Upper-case extensions count too. Only a dot in the last part of the path starts an
    // extension, so "/dir.v2/file" has none and gets the general binary type.
    struct Case {
        char const* path;
        char const* type;
    } const cases[] = {
        { "/index.html", "text/html; charset=utf-8" },
        { "/assets/index-a1.js", "text/javascript; charset=utf-8" },
        { "/assets/index-a1.css", "text/css; charset=utf-8" },
        { "/Rect Logo.png", "image/png" },
        { "/LOGO.PNG", "image/png" },
        { "/vite.svg", "image/svg+xml" },
        { "/fonts/x.woff2", "font/woff2" },
        { "/no-extension", "application/octet-stream" },
        { "/dir.v2/file", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tavrel::content_type_for(c.path), c.type) << c.path;
}

}
