#include "chat/runtime_address.hpp"

namespace tavrel {

std::string RuntimeAddress::chat_completions_url() const
{
    return "http://" + host + ":" + std::to_string(port) + "/v1/chat/completions";
}

}
