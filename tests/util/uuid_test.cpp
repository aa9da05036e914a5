/*
 * Draws 1000 ids and checks the form of each, then the spread of the whole batch through two sets.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace tavrel;

// A version 4 UUID: 36 lower-case characters, the version nibble 4 and the variant 10xx.
TEST(Uuid, RandomVersionFourInItsHyphenatedForm)
{
    std::regex const form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 1000; ++i) {
        auto id = new_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // Index 19, after 8+1+4+1+4+1 characters, is the variant digit; the assertion above ends
        // the test before a shorter id is indexed.
        variants.insert(id[19]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u) << "no two alike";
    EXPECT_EQ(variants.size(), 4u) << "the variant's two free bits are random too";
}
