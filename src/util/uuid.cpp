#include "util/uuid.hpp"

#include <uuid/uuid.h>

namespace tavrel {

std::string new_uuid_v4()
{
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return text;
}

}
