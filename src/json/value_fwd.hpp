#pragma once

// For headers that only declare readers (read_json(json_text::Value&, T&)): the value's name
// and ReadResult, without the JSON library that json/value.hpp brings in.
#include "json/error.hpp"

namespace tavrel::json_text {

class Value;

}
