/*
 * Words the refusals of a request body as a status with a plain text, and judges from a
 * Content-Type header whether the body is JSON at all.
 */
#include "api/json_body.hpp"

#include "api/media_type.hpp"

namespace tavrel {

Rejection unsupported_media_type()
{
    return { 415, "Expected request with `Content-Type: application/json`" };
}

Rejection body_too_long()
{
    return { 413, "Failed to buffer the request body: length limit exceeded" };
}

Rejection body_unreadable(std::string_view cause)
{
    return { 400, "Failed to buffer the request body: " + std::string(cause) };
}

Rejection body_decoding_failed(json_text::Error const& error)
{
    if (error.is_syntax())
        return { 400, "Failed to parse the request body as JSON: " + error.to_string_with_path() };
    return { 422, "Failed to deserialize the JSON body into the target type: " + error.to_string_with_path() };
}

bool is_json_content_type(std::string_view header_value)
{
    // The parts come back lower-cased, so `Application/Problem+JSON` passes by its suffix `json`;
    // `text/json` fails on its type, and a header that does not parse counts as not JSON.
    auto media = parse_media_type(header_value);
    if (!media || media->type != "application")
        return false;
    return media->subtype == "json" || media->suffix == "json";
}

}
