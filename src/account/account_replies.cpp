/*
 * Decodes the bodies of account replies into typed structs. Each read_json overload ties JSON
 * member names to the fields they fill, and the reply overloads lead on to those for the user and
 * the tokens. The public readers all start in read_reply, which turns a failed read into nullopt.
 */
#include "account/account_replies.hpp"

#include "json/reader.hpp"

namespace tavrel::cloud {

using json_text::field;
using json_text::ReadResult;

static ReadResult<void> read_json(json_text::Value& v, CloudUser& user)
{
    return v.read_record("CloudUser",
        { field("id", user.id), field("email", user.email), field("displayName", user.display_name),
            field("phone", user.phone) });
}

static ReadResult<void> read_json(json_text::Value& v, CloudTokens& tokens)
{
    return v.read_record("CloudTokens",
        { field("access", tokens.access), field("refresh", tokens.refresh), field("expiresIn", tokens.expires_in) });
}

static ReadResult<void> read_json(json_text::Value& v, SignUpResponse& reply)
{
    return v.read_record("SignUpResponse", { field("user", reply.user), field("tokens", reply.tokens) });
}

static ReadResult<void> read_json(json_text::Value& v, SignInResponse& reply)
{
    // These two members may be missing, so they are read into optionals first and get their
    // defaults afterwards: without phoneVerified the reply says false, and without subscription it
    // holds a JSON null.
    std::optional<json_text::Tree> subscription;
    std::optional<bool> phone_verified;
    TRY(v.read_record("SignInResponse",
        { field("user", reply.user), field("tokens", reply.tokens), field("subscription", subscription),
            field("phoneVerified", phone_verified) }));
    reply.subscription = subscription.value_or(nullptr);
    reply.phone_verified = phone_verified.value_or(false);
    return {};
}

static ReadResult<void> read_json(json_text::Value& v, RefreshResponse& reply)
{
    return v.read_record("RefreshResponse", { field("tokens", reply.tokens) });
}

namespace {
template<class T>
std::optional<T> read_reply(std::string_view body)
{
    // The reader's error text ends here; callers learn only that the body was invalid.
    auto reply = json_text::read_text_as<T>(body);
    if (!reply)
        return std::nullopt;
    return std::move(*reply);
}
}

std::optional<SignUpResponse> read_sign_up_response(std::string_view body)
{
    return read_reply<SignUpResponse>(body);
}
std::optional<SignInResponse> read_sign_in_response(std::string_view body)
{
    return read_reply<SignInResponse>(body);
}
std::optional<RefreshResponse> read_refresh_response(std::string_view body)
{
    return read_reply<RefreshResponse>(body);
}

}
