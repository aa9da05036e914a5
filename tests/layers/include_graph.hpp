#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::test {

// One #include between two folders of a source tree.
struct FolderInclude {
    std::string file; // the including file, relative to the tree: "runtime/readiness.cpp"
    int line = 0;
    std::string included; // as written: "core/http.hpp"
    std::string from;     // the folders: "runtime"
    std::string to;       // "core"
};

// The quoted includes of every .cpp, .hpp and .h file under `root` that name a file of
// another folder of the tree, resolved as the compiler does (beside the file first, then
// from the root). Files at the root itself belong to no folder and are left out.
std::vector<FolderInclude> read_folder_includes(std::filesystem::path const& root);

// One line per include that runs up the order (lowest first) or involves a folder the
// order does not name.
std::vector<std::string> upward_includes(std::vector<FolderInclude> const&, std::vector<std::string> const& order);

// One line per cycle between folders, each arrow with an include that makes it.
std::vector<std::string> folder_cycles(std::vector<FolderInclude> const&);

}
