/*
 * Serves front-end files from a compressed table held in memory. A lookup finds the entry by
 * binary search and unpacks it into a fresh buffer on every call, with nothing cached; the content
 * type is derived from the path alone. The map keeps only a view of the table, so the entries must
 * outlive it.
 */
#include "assets/embedded_assets.hpp"

#include "util/ascii_case.hpp"

#include <algorithm>
#include <brotli/decode.h>

namespace tavrel {

EmbeddedAssetMap::EmbeddedAssetMap(std::span<Entry const> entries, std::array<std::string_view, 3> script_digests)
    : m_entries(entries)
    , m_digests(script_digests)
{
}

EmbeddedAssetMap::Entry const* EmbeddedAssetMap::entry(std::string_view path) const
{
    // Relies on the entries being sorted by path; an unsorted table would make existing files look
    // absent. lower_bound gives the first path not below the wanted one, so with "/a" and "/c" a
    // search for "/b" lands on "/c" and needs the equality check.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
        [](Entry const& e, std::string_view p) { return e.path < p; });
    if (it == m_entries.end() || it->path != path)
        return nullptr;
    return &*it;
}

bool EmbeddedAssetMap::contains(std::string_view path) const
{
    return entry(path) != nullptr;
}

std::optional<AssetFile> EmbeddedAssetMap::find(std::string_view path) const
{
    Entry const* e = entry(path);
    if (!e)
        return std::nullopt;
    std::string bytes(e->size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, so output
    // shorter than the recorded size is refused too.
    std::size_t decoded = bytes.size();
    auto const* in = reinterpret_cast<uint8_t const*>(e->compressed.data());
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    if (BrotliDecoderDecompress(e->compressed.size(), in, &decoded, out) != BROTLI_DECODER_RESULT_SUCCESS
        || decoded != e->size)
        return std::nullopt; // only a broken build can get here
    return AssetFile { std::move(bytes), content_type_for(path) };
}

std::vector<std::string> EmbeddedAssetMap::paths() const
{
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (auto const& e : m_entries)
        out.emplace_back(e.path);
    return out;
}

std::string content_type_for(std::string_view path)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".map", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".ico", "image/x-icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".wasm", "application/wasm" },
    };
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot inside a directory name is no extension: in "/v1.2/readme" the dot is at 3 and the
    // last slash at 5.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Lower-cased to match the table, so "/LOGO.PNG" is served as image/png. The dot stays part of
    // the extension.
    auto ext = ascii_lower(path.substr(dot));
    for (auto const& [suffix, type] : types)
        if (ext == suffix)
            return std::string(type);
    return "application/octet-stream";
}

}
