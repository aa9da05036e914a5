#include "account/account_replies.hpp"

#include "account/json_members.hpp"
#include "account/reply_document.hpp"

namespace tavrel::cloud {

namespace {

std::optional<CloudUser> read_user(Json const* value)
{
    CloudUser user;
    if (!value || !value->is_object() || !read_text(*value, "id", user.id) || !read_text(*value, "email", user.email)
        || !read_optional_text(*value, "displayName", user.display_name)
        || !read_optional_text(*value, "phone", user.phone))
        return std::nullopt;
    return user;
}

std::optional<CloudTokens> read_tokens(Json const* value)
{
    CloudTokens tokens;
    if (!value || !value->is_object() || !read_text(*value, "access", tokens.access)
        || !read_text(*value, "refresh", tokens.refresh) || !read_unsigned(*value, "expiresIn", tokens.expires_in))
        return std::nullopt;
    return tokens;
}

std::optional<Json> read_object(std::string_view body)
{
    auto document = read_document(body);
    if (!document || !document->is_object())
        return std::nullopt;
    return document;
}

std::optional<std::pair<CloudUser, CloudTokens>> read_user_and_tokens(Json const& object)
{
    auto user = read_user(member(object, "user"));
    auto tokens = read_tokens(member(object, "tokens"));
    if (!user || !tokens)
        return std::nullopt;
    return std::pair { std::move(*user), std::move(*tokens) };
}

}

std::optional<SignUpResponse> read_sign_up_response(std::string_view body)
{
    auto object = read_object(body);
    auto reply = object ? read_user_and_tokens(*object) : std::nullopt;
    if (!reply)
        return std::nullopt;
    return SignUpResponse { std::move(reply->first), std::move(reply->second) };
}

std::optional<SignInResponse> read_sign_in_response(std::string_view body)
{
    auto object = read_object(body);
    auto both = object ? read_user_and_tokens(*object) : std::nullopt;
    if (!both)
        return std::nullopt;
    SignInResponse reply { std::move(both->first), std::move(both->second), nullptr, false };
    if (Json const* subscription = member(*object, "subscription"))
        reply.subscription = *subscription;
    if (Json const* verified = member(*object, "phoneVerified"); verified && !verified->is_null()) {
        if (!verified->is_boolean())
            return std::nullopt;
        reply.phone_verified = verified->get<bool>();
    }
    return reply;
}

std::optional<RefreshResponse> read_refresh_response(std::string_view body)
{
    auto object = read_object(body);
    auto tokens = object ? read_tokens(member(*object, "tokens")) : std::nullopt;
    if (!tokens)
        return std::nullopt;
    return RefreshResponse { std::move(*tokens) };
}

}
