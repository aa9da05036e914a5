#pragma once

#include "core/http.hpp"
#include "models/registry_model.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class CloudClient;

// The three models the program knows without the cloud registry, in their fixed order.
std::vector<RegistryModel> builtin_model_catalog();

// The registry's usable entries, in order (entries with the same id are all kept); empty
// when the body is not one JSON array or holds no usable entry.
std::vector<RegistryModel> read_registry_reply(std::string_view body);

// One GET of the cloud registry (/v1/models/registry, with the client's time-out): the
// reply, whatever its status, or the failure.
using RegistryReply = tl::expected<HttpResponse, HttpError>;
RegistryReply ask_registry(CloudClient&);

// The catalogue: the cloud registry when the service is online and the registry answers
// with usable entries, else the built-in list. Never empty, never an error.
std::vector<RegistryModel> fetch_registry(CloudClient&);
// The same rule applied to one reply of the registry.
std::vector<RegistryModel> catalogue_from(RegistryReply const&);

// The "downloadUrl" text of the first registry element whose "id" is `model_id`, from a
// registry body (of any status: any JSON array may name the address); none when it names
// none.
std::optional<std::string> download_url_in_reply(std::string_view body, std::string const& model_id);

// The fixed download location of a built-in model (under the model settings' base);
// none for any other id.
std::optional<std::string> builtin_download_url(std::string const& base, std::string const& model_id);

}
