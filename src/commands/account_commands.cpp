/*
 * Binds the account operations to the commands the page can call. Each handler takes the texts it
 * needs from the decoded arguments, calls one operation with the cloud client, the database or
 * both, and turns the result into JSON. A failure leaves the handler early through TRY and reaches
 * run_command, which makes the error reply.
 */
#include "commands/areas.hpp"

#include "account/account_operations.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

// For operations with no value to give: success becomes JSON null, so the page still gets an Ok
// reply, and a failure passes through unchanged.
Result<json> done(Result<void> result)
{
    TRY(std::move(result));
    return json(nullptr);
}

Result<json> sign_in_command(CommandContext& ctx)
{
    auto& state = *ctx.state;
    return TRY(
        sign_in(state.cloud_client, *state.db, state.options.clock, ctx.args.text("email"), ctx.args.text("password")))
        .to_json();
}

Result<json> sign_up_command(CommandContext& ctx)
{
    auto& state = *ctx.state;
    return json(TRY(sign_up(state.cloud_client, *state.db, state.options.clock, ctx.args.text("email"),
        ctx.args.text("password"), ctx.args.optional_text("displayName"))));
}

Result<json> refresh_session_command(CommandContext& ctx)
{
    auto& state = *ctx.state;
    return json(
        TRY(refresh_session(state.cloud_client, *state.db, state.options.clock, ctx.args.text("refreshToken"))));
}

Result<json> sign_out_command(CommandContext& ctx)
{
    // Takes no cloud client: signing out here works through the database alone.
    return done(sign_out(*ctx.state->db));
}

Result<json> verify_email_command(CommandContext& ctx)
{
    return done(verify_email(ctx.state->cloud_client, ctx.args.text("email"), ctx.args.text("code")));
}

Result<json> verify_phone_command(CommandContext& ctx)
{
    return done(
        verify_phone(ctx.state->cloud_client, ctx.args.text("email"), ctx.args.text("phone"), ctx.args.text("code")));
}

Result<json> send_phone_code_command(CommandContext& ctx)
{
    return done(send_phone_code(ctx.state->cloud_client, ctx.args.text("email"), ctx.args.text("phone")));
}

Result<json> resend_verification_command(CommandContext& ctx)
{
    return done(resend_verification(ctx.state->cloud_client, ctx.args.text("email")));
}

}

// The keys declared here have to match those the handlers ask for: Args throws on an undeclared
// key, and the call then ends in an error reply. The kind counts too, since text and optional_text
// look in separate maps.
std::vector<CommandDef> account_commands()
{
    ArgSpec const email { "email", ArgKind::Text };
    return {
        { "sign_up", RunOn::Task, { email, { "password", ArgKind::Text }, { "displayName", ArgKind::OptionalText } },
            sign_up_command },
        { "sign_in", RunOn::Task, { email, { "password", ArgKind::Text } }, sign_in_command },
        { "sign_out", RunOn::Task, {}, sign_out_command },
        { "refresh_session", RunOn::Task, { { "refreshToken", ArgKind::Text } }, refresh_session_command },
        { "verify_email", RunOn::Task, { email, { "code", ArgKind::Text } }, verify_email_command },
        { "verify_phone", RunOn::Task, { email, { "phone", ArgKind::Text }, { "code", ArgKind::Text } },
            verify_phone_command },
        { "send_phone_code", RunOn::Task, { email, { "phone", ArgKind::Text } }, send_phone_code_command },
        { "resend_verification", RunOn::Task, { email }, resend_verification_command },
    };
}

}
