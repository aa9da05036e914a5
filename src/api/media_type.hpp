#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// The essence of a media type ("type/subtype+suffix; name=value…"), lower-cased.
struct MediaType {
    std::string type;
    std::string subtype; // the whole subtype, suffix included
    std::string suffix;  // after the last "+", empty without one
};

// Nothing when the text holds a byte that is not visible ASCII (tab and blank aside) or
// is not a media type with well-formed parameters.
std::optional<MediaType> parse_media_type(std::string_view text);

}
