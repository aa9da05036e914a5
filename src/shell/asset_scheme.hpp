#pragma once

#include "assets/embedded_assets.hpp"

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tavrel {

inline constexpr char const* app_scheme = "tavrel";
inline constexpr char const* app_origin = "tavrel://localhost";

// What the app scheme answers for one request path.
struct ServedAsset {
    int status;
    std::string reason;
    AssetFile file;
};

// "%20" and the like decoded; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The asset at the decoded path; "/" and any path that is not an asset serve "index.html".
ServedAsset resolve_asset(EmbeddedAssetMap const& assets, std::string_view request_path);

// True when the address belongs to the application's own origin.
bool is_app_origin(std::string_view uri);

// Serves tavrel://localhost/ from the table in this web context, as a secure,
// CORS-enabled scheme. The table must outlive the context.
void register_app_scheme(WebKitWebContext* context, EmbeddedAssetMap const& assets);

}
