#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// The text with its ASCII capitals lowered and every other byte kept, whatever the locale
// (HTTP names and schemes, file extensions, the log level's word). Header only, so that
// the embedded front end's lookup, which links nothing of the back end, shares it.
inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text with its ASCII small letters raised and every other byte kept.
inline std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}
