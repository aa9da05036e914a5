/*
 * Builds the JSON bodies of the account requests and sends each with the Exchange constant that
 * fits it. Sign-up, sign-in and refresh go through post_and_read, which decodes the reply into a
 * typed value; the verification calls go through post_only, which drops the body. Errors from post
 * pass through unchanged, and only an undecodable reply gets its error here. Nothing is stored, so
 * keeping the tokens is up to the caller.
 */
#include "account/account_protocol.hpp"

#include "account/cloud_exchange.hpp"
#include "util/build_info.hpp"

namespace tavrel::cloud {

nlohmann::ordered_json sign_up_body(std::string const& email, std::string const& password,
    std::optional<std::string> const& display_name)
{
    // ordered_json writes members in the order they are added, so the optional name has to go in
    // before email to keep the names ascending. Without a name the member is left out, not sent as
    // null.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (display_name)
        body["displayName"] = *display_name;
    body["email"] = email;
    body["password"] = password;
    return body;
}

nlohmann::ordered_json sign_in_body(std::string const& email, std::string const& password, std::string const& device_id)
{
    // A list of name and value pairs becomes a JSON object in the order written; a new member must
    // be put at its sorted place.
    return { { "appVersion", program_version() }, { "deviceId", device_id }, { "email", email },
        { "password", password }, { "platform", sign_in_platform } };
}

nlohmann::ordered_json refresh_body(std::string const& refresh_token, std::string const& device_id)
{
    return { { "deviceId", device_id }, { "refreshToken", refresh_token } };
}

namespace {

// The result type follows from the reader: one that returns optional<SignInResponse> makes this a
// Result<SignInResponse>. A reader's nullopt carries no reason, so each bad body gives the same
// error.
template<class Reader>
auto post_and_read(CloudClient const& client, Exchange const& exchange, nlohmann::ordered_json const& body, Reader read)
    -> Result<typename decltype(read(std::string_view {}))::value_type>
{
    HttpResponse reply = TRY(post(client, exchange, body));
    auto decoded = read(reply.body);
    if (!decoded)
        return fail(invalid_auth_reply());
    return std::move(*decoded);
}

Result<void> post_only(CloudClient const& client, Exchange const& exchange, nlohmann::ordered_json const& body)
{
    // TRY returns early on a failed exchange. The reply is dropped, so an empty or non-JSON 2xx
    // body still counts as success.
    TRY(post(client, exchange, body));
    return {};
}

}

Result<SignUpResponse> sign_up(CloudClient const& client, std::string const& email, std::string const& password,
    std::optional<std::string> const& display_name)
{
    return post_and_read(client, sign_up_exchange, sign_up_body(email, password, display_name), read_sign_up_response);
}

Result<SignInResponse> sign_in(CloudClient const& client, std::string const& email, std::string const& password,
    std::string const& device_id)
{
    return post_and_read(client, sign_in_exchange, sign_in_body(email, password, device_id), read_sign_in_response);
}

Result<RefreshResponse> refresh(CloudClient const& client, std::string const& refresh_token,
    std::string const& device_id)
{
    return post_and_read(client, refresh_exchange, refresh_body(refresh_token, device_id), read_refresh_response);
}

Result<void> verify_email(CloudClient const& client, std::string const& email, std::string const& code)
{
    return post_only(client, verify_email_exchange, { { "code", code }, { "email", email } });
}

Result<void> verify_phone(CloudClient const& client, std::string const& email, std::string const& phone,
    std::string const& code)
{
    return post_only(client, verify_phone_exchange, { { "code", code }, { "email", email }, { "phone", phone } });
}

Result<void> send_phone_code(CloudClient const& client, std::string const& email, std::string const& phone)
{
    return post_only(client, send_phone_code_exchange, { { "email", email }, { "phone", phone } });
}

Result<void> resend_code(CloudClient const& client, std::string const& email)
{
    return post_only(client, resend_code_exchange, { { "email", email } });
}

}
