/*
 * Checks the rules for addresses the window meets: which embedded asset answers a request path,
 * how the path is percent-decoded, which addresses count as the program's own pages, and which
 * links may be handed to the outside. Tables of cases drive these checks, and a failing case
 * prints its address.
 */
#include "shell/asset_scheme.hpp"
#include "shell/link_opener.hpp"

#include <gtest/gtest.h>

namespace tavrel::test {
EmbeddedAssetMap const& fixture_assets();
}

namespace {

using namespace tavrel;

TEST(AssetScheme, ServesAssetsByDecodedPathAndThePageForAnythingElse)
{
    auto const& assets = test::fixture_assets();
    auto page = assets.find("/index.html")->bytes;
    struct Case {
        char const* request;
        char const* asset; // the file served
    } const cases[] = {
        { "/", "/index.html" },
        { "/index.html", "/index.html" },
        { "/Rect%20Logo.png", "/Rect Logo.png" },
        { "/Rect Logo.png", "/Rect Logo.png" },
        { "/assets/core-fixture.js", "/assets/core-fixture.js" },
        { "/assets/index-fixture.css?v=2", "/assets/index-fixture.css" },
        { "/chat/abc", "/index.html" },
        { "/assets/missing.js", "/index.html" },
        { "/Rect%2", "/index.html" },
        { "/index.html%00", "/index.html" },
        { "/%2e%2e/etc/passwd", "/index.html" },
    };
    for (auto const& c : cases) {
        // A path that cannot be decoded or matches no asset gets the start page with status 200,
        // so a page route such as "/chat/abc" can be opened directly. The content type is then the
        // page's own: "/assets/missing.js" is answered as HTML, not as a script.
        auto served = resolve_asset(assets, c.request);
        auto expected = assets.find(c.asset);
        EXPECT_EQ(served.status, 200) << c.request;
        EXPECT_EQ(served.file.bytes, expected->bytes) << c.request;
        EXPECT_EQ(served.file.content_type, expected->content_type) << c.request;
    }
}

TEST(AssetScheme, PercentDecoding)
{
    EXPECT_EQ(percent_decode("/White%20LOGO.png"), "/White LOGO.png");
    EXPECT_EQ(percent_decode("/a%2Fb"), "/a/b");
    EXPECT_EQ(percent_decode("/%e2%82%ac"), "/\xe2\x82\xac");
    EXPECT_FALSE(percent_decode("/bad%zz"));
    EXPECT_FALSE(percent_decode("/cut%4"));
    // A zero byte is refused although its escape is well formed; this is why "/index.html%00"
    // above ends at the fallback and not at a match.
    EXPECT_FALSE(percent_decode("/nul%00"));
}

TEST(AssetScheme, OwnOrigin)
{
    struct Case {
        char const* uri;
        bool own;
    } const cases[] = {
        { "tavrel://localhost/", true },
        { "tavrel://localhost", true },
        { "tavrel://localhost/chat?x=1", true },
        { "tavrel://localhost.evil.example/", false },
        { "tavrel://localhost@evil.example/", false },
        { "tavrel://localhost:8080/", false },
        { "http://localhost/", false },
        { "https://example.com/", false },
        { "about:blank", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_app_origin(c.uri), c.own) << c.uri;
}

TEST(LinkOpener, OnlyMailTelAndWebAddressesWithContent)
{
    // The scheme is matched in lower case only, and a line break refuses the whole address even
    // when the part before it would pass.
    struct Case {
        char const* address;
        bool allowed;
    } const cases[] = {
        { "https://example.com/docs", true },
        { "http://ab", true },
        { "mailto:team@tavrel.app", true },
        { "tel:+123", false }, // the first character after the scheme must be a word character
        { "tel:0123", true },
        { "https://a", false }, // needs one more character
        { "https://", false },
        { "https://-x.example", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "HTTPS://example.com", false },
        { "https://exa\nmple.com", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(may_open_externally(c.address), c.allowed) << c.address;
}

}
