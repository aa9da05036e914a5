#pragma once

#include <string>

namespace tavrel {

// A random (version 4) UUID in its 36-character lower-case hyphenated form.
std::string new_uuid_v4();

}
