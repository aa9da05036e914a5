/*
 * Pins fixed values of the program: the context's identity, window and permission count, the
 * accepted version format, and the window icon's two colours. The context is built over the
 * fixture assets; the parser and the icon are called directly.
 */
#include "shell/app_context.hpp"
#include "shell/window_icon.hpp"
#include "util/build_info.hpp"

#include <gtest/gtest.h>

namespace tavrel::test {
EmbeddedAssetMap const& fixture_assets();
}

namespace {

using namespace tavrel;

TEST(AppContext, IdentityWindowAndPackageAreFixed)
{
    auto context = run_context_builder(test::fixture_assets());
    EXPECT_EQ(context.product_name, "Tavrel");
    EXPECT_EQ(context.version, program_version());
    EXPECT_EQ(context.identifier, "com.tavrel.manager");
    EXPECT_EQ(context.main_window.label, "main");
    EXPECT_EQ(context.main_window.title, "Tavrel");
    EXPECT_EQ(context.main_window.width, 1200);
    EXPECT_EQ(context.main_window.height, 800);
    EXPECT_TRUE(context.main_window.resizable);
    // Compares addresses: the context points at the caller's map, so that map must outlive it.
    EXPECT_EQ(context.assets, &test::fixture_assets());
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.description, "Tavrel Manager - Desktop AI Model Management");
    EXPECT_EQ(context.permissions.grants().size(), 93u);
}

TEST(AppContext, VersionParsing)
{
    EXPECT_TRUE(parse_version("0.1.0"));
    EXPECT_EQ(parse_version("10.20.30")->patch, 30u);
    // Exactly three plain numbers pass: "01.1.0" fails on its leading zero, "0..1" on its empty
    // middle part.
    for (auto const* bad : { "", "0.1", "0.1.0.0", "0.1.x", "01.1.0", "0.1.0-beta", "0..1", "-1.0.0" })
        EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(WindowIcon, VioletWithWhiteStrokesFullyOpaque)
{
    auto px = window_icon_rgba();
    std::size_t white = 0;
    std::size_t violet = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        EXPECT_EQ(px[i + 3], 0xFF);
        if (px[i] == 0xFF && px[i + 1] == 0xFF && px[i + 2] == 0xFF)
            ++white;
        else if (px[i] == 0x6C && px[i + 1] == 0x03 && px[i + 2] == 0xFC)
            ++violet;
    }
    // A pixel of a third colour, such as a blended edge, is counted in neither and leaves the sum
    // short of 1024.
    EXPECT_EQ(white + violet, 1024u);
    EXPECT_GT(white, 100u);
    EXPECT_GT(violet, white);
}

}
