/*
 * Passes email and phone verification requests on to the cloud service, each behind the same
 * online check with its own offline message. Results go straight back to the caller, and nothing
 * is stored here.
 */
#include "account/account_operations.hpp"

#include "account/account_protocol.hpp"
#include "core/cloud_client.hpp"

namespace tavrel {

namespace {
// Callers wrap this in TRY, so an offline client returns the network error before a request is
// made.
Result<void> require_online(CloudClient& cloud, char const* offline_text)
{
    if (!cloud.is_online())
        return fail(AppError::network(offline_text));
    return {};
}
}

Result<void> verify_email(CloudClient& cloud, std::string const& email, std::string const& code)
{
    TRY(require_online(cloud, "Internet required for verification."));
    // Name lookup before :: ignores variables, so cloud:: means the namespace although a parameter
    // is also called cloud. Without the qualifier the name would refer to this function itself.
    return cloud::verify_email(cloud, email, code);
}

Result<void> resend_verification(CloudClient& cloud, std::string const& email)
{
    TRY(require_online(cloud, "Internet required to resend code."));
    return cloud::resend_code(cloud, email);
}

Result<void> send_phone_code(CloudClient& cloud, std::string const& email, std::string const& phone)
{
    TRY(require_online(cloud, "Internet required to send SMS."));
    return cloud::send_phone_code(cloud, email, phone);
}

Result<void> verify_phone(CloudClient& cloud, std::string const& email, std::string const& phone,
    std::string const& code)
{
    TRY(require_online(cloud, "Internet required for verification."));
    return cloud::verify_phone(cloud, email, phone, code);
}

}
