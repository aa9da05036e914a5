/*
 * Finds the quoted includes that cross from one top folder of a source tree to another, and checks
 * them for layering. read_folder_includes scans the tree, and its list is what both
 * upward_includes and folder_cycles work on. The first compares each include with an order of
 * layers, the second needs no order and looks for folders that depend on each other in a ring.
 * Both return lines of text for a person to read, and an empty result means nothing was found.
 */
#include "include_graph.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace tavrel::test {

namespace fs = std::filesystem;

namespace {

bool is_source(fs::path const& path)
{
    auto extension = path.extension();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h";
}

// The folder a path inside the tree belongs to; empty outside it or at its top.
std::string folder_of(fs::path const& relative)
{
    // Only the first component counts: "json/detail/a.hpp" gives "json". A lone "main.cpp" has no
    // folder, and a path starting with ".." lies outside the tree.
    auto first = relative.begin();
    if (first == relative.end() || *first == ".." || std::next(first) == relative.end())
        return {};
    return first->string();
}

// Where the compiler finds a quoted include: beside the including file, else from the root.
std::optional<fs::path> resolve(fs::path const& root, fs::path const& file, std::string const& included)
{
    // The order matters when both places have a file of that name: the one beside the including
    // file wins.
    for (auto const& base : { file.parent_path(), root }) {
        auto candidate = (base / included).lexically_normal();
        if (fs::is_regular_file(candidate))
            return candidate.lexically_relative(root);
    }
    return std::nullopt;
}

}

std::vector<FolderInclude> read_folder_includes(fs::path const& root)
{
    // Angle-bracket includes do not match, so system headers are left out. The pattern itself
    // contains )" and needs the re delimiter to keep the raw string from ending there.
    static std::regex const directive(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<FolderInclude> found;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !is_source(entry.path()))
            continue;
        auto relative = entry.path().lexically_relative(root);
        auto from = folder_of(relative);
        if (from.empty())
            continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch match;
            if (!std::regex_search(text, match, directive))
                continue;
            auto target = resolve(root, entry.path(), match[1]);
            // Unresolved includes and files at the top of the tree give an empty name and are
            // dropped below, as are includes within one folder.
            auto to = target ? folder_of(*target) : std::string();
            if (!to.empty() && to != from)
                found.push_back({ relative.string(), line, match[1], from, to });
        }
    }
    // Directory iteration has no fixed order; sorting keeps the reports the same from run to run.
    std::sort(found.begin(), found.end(),
        [](auto const& a, auto const& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return found;
}

std::vector<std::string> upward_includes(std::vector<FolderInclude> const& includes,
    std::vector<std::string> const& order)
{
    // Position in the order is the height of the layer, lowest first. With json, state, app, an
    // include from state (1) to app (2) goes upward and is reported.
    auto rank = [&](std::string const& folder) -> std::optional<size_t> {
        auto at = std::find(order.begin(), order.end(), folder);
        if (at == order.end())
            return std::nullopt;
        return at - order.begin();
    };
    std::vector<std::string> lines;
    for (auto const& include : includes) {
        auto where = include.file + ":" + std::to_string(include.line) + " includes " + include.included + ": ";
        auto from = rank(include.from);
        auto to = rank(include.to);
        // When neither folder has a layer, only the including one is named.
        if (!from || !to)
            lines.push_back(where + (from ? include.to : include.from) + " is in no layer");
        else if (*to > *from)
            lines.push_back(where + include.to + " is a layer above " + include.from);
    }
    return lines;
}

std::vector<std::string> folder_cycles(std::vector<FolderInclude> const& includes)
{
    // One include for each arrow between two folders.
    std::map<std::string, std::map<std::string, FolderInclude const*>> arrows;
    // The first include seen for a pair is kept as its example. The map stores pointers into the
    // caller's vector, which must not change during the search.
    for (auto const& include : includes)
        arrows[include.from].try_emplace(include.to, &include);

    // Depth-first search: an arrow back into the current path closes a cycle.
    std::vector<std::string> lines;
    // Holds folders whose arrows have all been followed; path holds the chain still being
    // explored. Without it, shared folders would be searched again from each folder that includes
    // them.
    std::set<std::string> done;
    std::vector<std::string> path;
    std::function<void(std::string const&)> visit = [&](std::string const& folder) {
        path.push_back(folder);
        // Looking up a folder that includes nothing adds an empty entry. That is harmless to the
        // loops in progress, because inserting into a std::map leaves its iterators valid.
        for (auto const& [next, include] : arrows[folder]) {
            auto open = std::find(path.begin(), path.end(), next);
            if (open != path.end()) {
                std::string line = "cycle:";
                // Prints only the ring, not the way to it. With path app, state, json and an arrow
                // from json to state, it lists state -> json and then json -> state, the last step
                // going to next.
                for (auto at = open; at != path.end(); ++at) {
                    auto const& to = std::next(at) == path.end() ? next : *std::next(at);
                    auto const* arrow = arrows[*at][to];
                    line += " " + *at + " -> " + to + " (" + arrow->file + " includes " + arrow->included + ");";
                }
                lines.push_back(line);
            } else if (!done.count(next)) {
                visit(next);
            }
        }
        path.pop_back();
        done.insert(folder);
    };
    // Folders not reached from an earlier start get a search of their own, so separate groups are
    // covered too.
    for (auto const& [folder, _] : arrows)
        if (!done.count(folder))
            visit(folder);
    return lines;
}

}
