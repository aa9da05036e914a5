/*
 * Pins the exact JSON text of chat completion requests, both built by hand and for prompt
 * enhancement, with members in alphabetical order.
 */
#include "chat/prompt_enhancement.hpp"
#include "runtime/chat_completion_request.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(ChatCompletionRequest, MembersAreWrittenInNameOrder)
{
    ChatCompletionRequest request;
    request.max_tokens = 2048;
    request.messages.push_back(chat_message("system", "S"));
    request.messages.push_back(chat_message("user", "h\xC3\xA9"));
    request.model = "m-1";
    request.stream = true;
    // The expected text is split because a raw string would not interpret \xC3\xA9; those bytes
    // must appear unescaped in the body.
    EXPECT_EQ(json_body_text(request.to_json()),
        R"({"max_tokens":2048,"messages":[{"content":"S","role":"system"},{"content":"h)"
        "\xC3\xA9"
        R"(","role":"user"}],"model":"m-1","stream":true})");
}

TEST(ChatCompletionRequest, EnhancementBody)
{
    auto body = enhance_request_body("fix my code", "qwen");
    auto expected_user = std::string(ENHANCE_INSTRUCTION) + "\n\nfix my code";
    // Dumping the prompts as JSON strings adds the quotes and escapes, so the test follows the
    // constants if their wording changes.
    nlohmann::json system = std::string(ENHANCE_SYSTEM_PROMPT);
    nlohmann::json user = expected_user;
    EXPECT_EQ(body,
        R"({"max_tokens":180,"messages":[{"content":)" + system.dump() + R"(,"role":"system"},{"content":)"
            + user.dump()
            + R"(,"role":"user"}],"model":"qwen","repeat_penalty":1.1,"stream":false,"temperature":0.1,"top_p":0.8})");
}
