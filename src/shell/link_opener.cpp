/*
 * Decides by its text whether an address may leave the program, and passes one on to the desktop
 * through GIO.
 */
#include "shell/link_opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace tavrel {

bool may_open_externally(std::string_view address)
{
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return false;
    for (std::string_view prefix : { "mailto:", "tel:", "http://", "https://" }) {
        if (!address.starts_with(prefix))
            continue;
        // No prefix begins another, so the first match decides. "tel:5" leaves "5", one character
        // short, and fails; "tel:55" passes.
        auto rest = address.substr(prefix.size());
        bool word = !rest.empty() && (std::isalnum(static_cast<unsigned char>(rest[0])) || rest[0] == '_');
        return word && rest.size() >= 2;
    }
    return false;
}

Result<void, std::string> open_with_default_handler(std::string const& address)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
        return {};
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string cause = error ? error->message : "unknown error";
    g_clear_error(&error);
    return tl::unexpected("failed to open " + address + ": " + cause);
}

}
