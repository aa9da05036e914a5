/*
 * Runs the include reader and its two reports over the program's own sources and over a small tree
 * written to a temporary folder. Each test reads the includes once and hands the same list to the
 * order check and to the cycle check. The reports are joined into one text before they are
 * compared, so the order of the lines counts as much as their content.
 */
#include "include_graph.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tavrel::test;

namespace {

std::vector<std::string> words(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string joined(std::vector<std::string> const& lines)
{
    std::string out;
    for (auto const& line : lines)
        out += line + "\n";
    return out;
}

class IncludeGraphTree : public ::testing::Test {
protected:
    IncludeGraphTree() { fs::create_directories(root); }
    ~IncludeGraphTree() override { fs::remove_all(root.parent_path()); }

    void write(std::string const& file, std::string const& text)
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    }

    // The parent folder carries the process id, so test processes running at once do not share
    // files. The destructor removes that parent, not just src.
    fs::path root = fs::temp_directory_path() / ("include-graph-" + std::to_string(::getpid())) / "src";
};

}

// The program's own sources, against the order the build enforces.
TEST(IncludeGraph, SourcesIncludeOnlyDownwardAndFormNoCycle)
{
    auto includes = read_folder_includes(fs::path(TAVREL_SOURCE_DIR) / "src");
    // An empty list would satisfy both checks below, so a wrong source path has to stop the test
    // here.
    ASSERT_FALSE(includes.empty());
    EXPECT_EQ(joined(upward_includes(includes, words(TAVREL_LAYER_ORDER))), "");
    EXPECT_EQ(joined(folder_cycles(includes)), "");
}

TEST_F(IncludeGraphTree, UpwardIncludesAndCyclesAreNamedWithTheIncludeThatMakesThem)
{
    write("main.cpp", "#include \"high/top.hpp\"\n");
    write("low/base.hpp", "#pragma once\n");
    write("low/use.cpp",
        "#include \"base.hpp\"\n#include <vector>\n// #include \"high/top.hpp\"\n\n  #  include \"high/top.hpp\"\n");
    write("low/nested/deep.cpp", "#include \"../../high/top.hpp\"\n");
    write("high/top.hpp", "#pragma once\n#include \"low/base.hpp\"\n#include \"missing/none.hpp\"\n");
    write("stray/odd.cpp", "#include \"low/base.hpp\"\n");

    auto includes = read_folder_includes(root);
    EXPECT_EQ(joined(upward_includes(includes, { "low", "high" })),
        "low/nested/deep.cpp:1 includes ../../high/top.hpp: high is a layer above low\n"
        "low/use.cpp:5 includes high/top.hpp: high is a layer above low\n"
        "stray/odd.cpp:1 includes low/base.hpp: stray is in no layer\n");
    // Two includes lead from low to high; the arrow shows just the one listed first above.
    EXPECT_EQ(joined(folder_cycles(includes)),
        "cycle: high -> low (high/top.hpp includes low/base.hpp); low -> high (low/nested/deep.cpp includes "
        "../../high/top.hpp);\n");
    // The order decides which way is up.
    EXPECT_EQ(joined(upward_includes(includes, { "high", "low", "stray" })),
        "high/top.hpp:2 includes low/base.hpp: low is a layer above high\n");
}
