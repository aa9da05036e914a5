/*
 * Checks what AppError reports for each kind of error and how TRY passes errors up through
 * functions that return Result. A table of errors drives the first test, which compares the code,
 * the message and the JSON form; the debug form has a test of its own. The helpers half, quarter
 * and check_even serve only the last test, where they chain calls that fail on odd numbers.
 */
#include "errors/result.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;

TEST(AppError, DisplayTextsAndCodesFollowTheKindTable)
{
    struct Case {
        AppError error;
        char const* code;
        char const* message;
    };
    // Two kinds leave the "prefix: payload" pattern: runtime_not_running takes no payload, and
    // generic shows its payload alone, so an empty payload gives an empty message.
    Case const cases[] = {
        { AppError::io("disk full"), "IO_ERROR", "IO error: disk full" },
        { AppError::json("expected value"), "JSON_ERROR", "JSON error: expected value" },
        { AppError::database("no such table: x"), "DATABASE_ERROR", "Database error: no such table: x" },
        { AppError::config_missing("a"), "CONFIG_MISSING", "Config missing: a" },
        { AppError::config_invalid("b"), "CONFIG_INVALID", "Config invalid: b" },
        { AppError::model_not_found("m"), "MODEL_NOT_FOUND", "Model not found: m" },
        { AppError::model_already_installed("m"), "MODEL_ALREADY_INSTALLED", "Model already installed: m" },
        { AppError::model_is_active("m"), "MODEL_IS_ACTIVE", "Model is active: m" },
        { AppError::runtime("r"), "RUNTIME_ERROR", "Runtime error: r" },
        { AppError::runtime_not_running(), "RUNTIME_NOT_RUNNING", "Runtime not running" },
        { AppError::network("n"), "NETWORK_ERROR", "Network error: n" },
        { AppError::auth("a"), "AUTH_ERROR", "Auth error: a" },
        { AppError::subscription("s"), "SUBSCRIPTION_ERROR", "Subscription error: s" },
        { AppError::path("Cannot determine home directory"), "PATH_ERROR",
            "Path error: Cannot determine home directory" },
        { AppError::not_implemented("x"), "NOT_IMPLEMENTED", "Not implemented: x" },
        { AppError::generic("Conversation not found"), "GENERIC_ERROR", "Conversation not found" },
        { AppError::generic(""), "GENERIC_ERROR", "" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.error.code(), c.code) << c.message;
        EXPECT_EQ(c.error.message(), c.message) << c.code;
        // Comparing dumped text also pins the key order, code before message. The message goes
        // through nlohmann's own dump so that quotes in it are escaped as JSON requires.
        EXPECT_EQ(c.error.to_json().dump(),
            std::string(R"({"code":")") + c.code + R"(","message":)" + nlohmann::json(c.message).dump() + "}")
            << c.code;
    }
}

TEST(AppError, DebugFormQuotesThePayload)
{
    EXPECT_EQ(AppError::path("Cannot determine home directory").debug(),
        R"(PathError("Cannot determine home directory"))");
    EXPECT_EQ(AppError::runtime_not_running().debug(), "RuntimeNotRunning");
    EXPECT_EQ(AppError::generic("a \"b\"\n").debug(), R"(Generic("a \"b\"\n"))");
}

static Result<int> half(int n)
{
    if (n % 2)
        return fail(AppError::generic("odd"));
    return n / 2;
}

static Result<int> quarter(int n)
{
    int h = TRY(half(n));
    return TRY(half(h));
}

// Drops the value of half and passes on only success or its error, across two different Result
// types.
static Result<void> check_even(int n)
{
    TRY(half(n));
    return {};
}

TEST(Try, PropagatesTheFirstError)
{
    // quarter(8) halves to 4 and then 2. quarter(6) gets 3 from the first half, so the error comes
    // from the second call.
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().message(), "odd");
    EXPECT_TRUE(check_even(2).has_value());
    EXPECT_FALSE(check_even(3).has_value());
}
