#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {
Result<void> require_online(AppState& state, char const* offline_text)
{
    if (!state.cloud_client.is_online())
        return fail(AppError::network(offline_text));
    return {};
}
}

Result<void> verify_email(AppState& state, std::string const& email, std::string const& code)
{
    TRY(require_online(state, "Internet required for verification."));
    return cloud::verify_email(state.cloud_client, email, code);
}

Result<void> resend_verification(AppState& state, std::string const& email)
{
    TRY(require_online(state, "Internet required to resend code."));
    return cloud::resend_code(state.cloud_client, email);
}

Result<void> send_phone_code(AppState& state, std::string const& email, std::string const& phone)
{
    TRY(require_online(state, "Internet required to send SMS."));
    return cloud::send_phone_code(state.cloud_client, email, phone);
}

Result<void> verify_phone(AppState& state, std::string const& email, std::string const& phone, std::string const& code)
{
    TRY(require_online(state, "Internet required for verification."));
    return cloud::verify_phone(state.cloud_client, email, phone, code);
}

}
