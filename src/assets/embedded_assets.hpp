#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// One served file of the built front end, as the window shows it.
struct AssetFile {
    std::string bytes;
    std::string content_type;
};

// The front end embedded in the program: each file brotli-compressed under its path
// ("/index.html", "/assets/core-….js"), plus the script digests of the three scripts.
// The table itself is generated at build time (tools/embed_assets.cpp).
class EmbeddedAssetMap {
public:
    struct Entry {
        std::string_view path;       // below the front end's root, with a leading "/"
        std::string_view compressed; // one brotli stream
        std::size_t size;            // uncompressed length
    };

    // Entries sorted by path, byte by byte. Digests in the order core, event, index script:
    // "'sha256-" + Base64 of the SHA-256 of the uncompressed file + "'".
    EmbeddedAssetMap(std::span<Entry const> entries, std::array<std::string_view, 3> script_digests);

    // The file at this exact path, decompressed; nothing when the path is not an asset.
    std::optional<AssetFile> find(std::string_view path) const;
    bool contains(std::string_view path) const;
    std::vector<std::string> paths() const;
    std::array<std::string_view, 3> const& script_digests() const { return m_digests; }

private:
    Entry const* entry(std::string_view path) const;

    std::span<Entry const> m_entries;
    std::array<std::string_view, 3> m_digests;
};

// The content type the window serves a file with, from its extension.
std::string content_type_for(std::string_view path);

// The program's own front end (library tavrel_assets).
EmbeddedAssetMap const& embedded_assets();

}
