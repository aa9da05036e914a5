#pragma once

#include <string_view>

namespace tavrel {

// The one rule for an id that names a file or folder of its own (a model's file stem, a
// skill pack's folder): one plain path component. Not empty, not "." or "..", without "/",
// "\" or ":", and without control characters, C0 (NUL included, which would cut the path
// short), DEL and C1 (U+0080 to U+009F) alike.
bool is_plain_name(std::string_view name);

}
