/*
 * Checks how a model's file name becomes an id, and how an id becomes a name to show.
 */
#include "app/setup_app.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(DisplayName, FromModelId)
{
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9fe"
    // would swallow the e.
    std::pair<char const*, char const*> const cases[] = {
        { "phi-3-mini", "Phi 3 Mini" }, { "llama-3.1-8b-chat.Q4_K_M", "Llama 3.1 8b Chat.Q4 K M" },
        { "my__model--beta", "My Model Beta" }, { "-qwen_2-", "Qwen 2" }, { "---", "" },
        { "\xc3\x9f"
          "e-x",
            "SSe X" }, // sharp s upper-cases to two letters
        { "a\xe2\x80\x83"
          "b",
            "A B" },                                              // EM SPACE is white space
        { "\xc3\xa9t\xc3\xa9-mOdel", "\xc3\x89t\xc3\xa9 MOdel" }, // the rest is left as it is
    };
    for (auto [id, name] : cases)
        EXPECT_EQ(display_name_from_id(id), name) << id;
}

TEST(DisplayName, ModelIdDropsEveryTrailingExtension)
{
    // The extension is removed repeatedly, only at the end and only in small letters; the result
    // may be empty.
    EXPECT_EQ(model_id_from_file_name("a.gguf"), "a");
    EXPECT_EQ(model_id_from_file_name("m.gguf.gguf"), "m");
    EXPECT_EQ(model_id_from_file_name(".gguf.gguf"), "");
    EXPECT_EQ(model_id_from_file_name("x.GGUF"), "x.GGUF");
}
