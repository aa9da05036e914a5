/*
 * Writes small GGUF files, most of them with one deliberate defect, and compares the checker's
 * verdict and exact message with a table. The contents come from gguf_model, which lets one tensor
 * fill a file of a given size, or from with_tensors, which sets tensor offsets and the data length
 * independently. A single loop writes each content to the same path and checks it there.
 */
#include "gguf_fixture.hpp"
#include "model_fakes.hpp"
#include "models/gguf_check.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Offsets count from the padded end of the header, so a tensor fits when its offset plus its size
// is at most data_bytes. Two tensors of eight 4-byte floats at offsets 0 and 32 need 32 + 32 = 64
// bytes. A 256 by 4 tensor of type 12 takes four blocks of 144 bytes, 576 in all, and 575 is too
// few.
std::string with_tensors(std::vector<GgufTensor> tensors, std::size_t data_bytes, GgufLayout layout = {})
{
    layout.tensors = std::move(tensors);
    return layout.header() + std::string(data_bytes, '\x5a');
}

// Entries and tensors a change adds are counted by header() itself; only tensor_count and
// entry_count make the written counts differ from the true ones.
GgufLayout changed(void (*change)(GgufLayout&))
{
    GgufLayout layout;
    change(layout);
    return layout;
}

}

TEST(GgufCheck, AcceptsWellFormedFilesAndNamesTheFirstFault)
{
    // The header takes 186 bytes, padded to 192, which leaves 3904 for the tensor. Cut at 150
    // bytes, both entries, which end at 147, are still whole and the tensor table is broken off.
    auto valid = gguf_model(4096);
    // Two limits are easy to miss. A tensor of unknown type has no computable size, so only its
    // start is checked: offset 16 of 32 bytes passes, 4096 does not. And 2^32 times 2^32 elements
    // wraps to 0 in 64 bits, which would look like a tensor that fits, so the product must be
    // checked for overflow.
    struct Case {
        char const* what;
        std::string bytes;
        std::string error; // empty: accepted
    } cases[] = {
        { "a model filling its file", valid, "" },
        { "bytes after the last tensor", valid + "trailing", "" },
        { "Q4_K blocks that fit", with_tensors({ { "q", { 256, 4 }, 12, 0 } }, 4 * 144), "" },
        { "two tensors, the second further on", with_tensors({ { "a", { 8 }, 0, 0 }, { "b", { 8 }, 0, 32 } }, 64), "" },
        { "a type not known here, inside the file", with_tensors({ { "new", { 64 }, 250, 16 } }, 32), "" },
        { "alignment of 64", gguf_model(4096, changed([](GgufLayout& l) {
             // The two changes belong together: the field sets the padding that is written, the
             // entry tells the reader about it.
             l.alignment = 64;
             l.entries.push_back(kv_u32("general.alignment", 64));
         })),
            "" },
        { "empty", "", "the file is 0 bytes, too short for a GGUF header" },
        { "an HTML page", "<html>oops</html>\n", "the file is 18 bytes, too short for a GGUF header" },
        { "gzip-encoded model", gzip_of(valid), "bad magic bytes (not a GGUF file)" },
        { "bad magic", gguf_model(4096, changed([](GgufLayout& l) { l.magic = "GGML"; })),
            "bad magic bytes (not a GGUF file)" },
        { "version 1", gguf_model(4096, changed([](GgufLayout& l) { l.version = 1; })), "unsupported GGUF version 1" },
        { "version 4", gguf_model(4096, changed([](GgufLayout& l) { l.version = 4; })), "unsupported GGUF version 4" },
        { "tensor count past the file", gguf_model(4096, changed([](GgufLayout& l) { l.tensor_count = 1ull << 40; })),
            "tensor count 1099511627776 and entry count 2 do not fit in a file of 4096 bytes" },
        { "entry count past the file", gguf_model(4096, changed([](GgufLayout& l) { l.entry_count = ~0ull; })),
            "tensor count 1 and entry count 18446744073709551615 do not fit in a file of 4096 bytes" },
        { "a key longer than the file", gguf_model(4096, changed([](GgufLayout& l) {
             // The length claims 2^50 bytes where three follow, so it must be held against the
             // file size before anything is read or allocated.
             l.entries.insert(l.entries.begin(), le64(1ull << 50) + "key");
         })),
            "the header runs past the end of the file" },
        { "a string array longer than the file", gguf_model(4096, changed([](GgufLayout& l) {
             l.entries[1] = gguf_text("tokens") + le32(9) + le32(8) + le64(1ull << 60);
         })),
            "the header runs past the end of the file" },
        { "nested arrays", gguf_model(4096, changed([](GgufLayout& l) {
             // The inner array is complete, one uint32 of value 7, so the refusal comes from the
             // nesting and not from missing bytes.
             l.entries.push_back(gguf_text("deep") + le32(9) + le32(9) + le64(1) + le32(4) + le64(1) + le32(7));
         })),
            "entry \"deep\" holds nested arrays" },
        { "unknown value type", gguf_model(4096, changed([](GgufLayout& l) {
             // A value of unknown type has no known length, so the reader cannot skip it to reach
             // the next entry.
             l.entries.push_back(gguf_text("odd") + le32(99) + le32(0));
         })),
            "entry \"odd\" has unknown value type 99" },
        { "alignment not a power of two",
            gguf_model(4096, changed([](GgufLayout& l) { l.entries.push_back(kv_u32("general.alignment", 48)); })),
            "general.alignment must be a power of two stored as uint32" },
        { "header cut short", valid.substr(0, 150), "the header runs past the end of the file" },
        { "tensor data one byte short", valid.substr(0, valid.size() - 1),
            "the data of tensor \"weights\" runs past the end of the file" },
        { "Q4_K blocks one byte short", with_tensors({ { "q", { 256, 4 }, 12, 0 } }, 4 * 144 - 1),
            "the data of tensor \"q\" runs past the end of the file" },
        { "offset past the end", with_tensors({ { "a", { 8 }, 0, 0 }, { "far", { 8 }, 0, 1 << 20 } }, 64),
            "the data of tensor \"far\" runs past the end of the file" },
        { "unknown type starting past the end", with_tensors({ { "new", { 64 }, 250, 4096 } }, 32),
            "the data of tensor \"new\" runs past the end of the file" },
        { "five dimensions", with_tensors({ { "t", { 1, 1, 1, 1, 1 }, 0, 0 } }, 64), "tensor \"t\" has 5 dimensions" },
        { "element count overflowing", with_tensors({ { "huge", { 1ull << 32, 1ull << 32 }, 0, 0 } }, 64),
            "tensor \"huge\" is larger than any file" },
    };
    TempHome home;
    auto file = home.path() / "m.gguf";
    for (auto const& c : cases) {
        // Truncating matters because the cases share one path and a shorter one would keep the
        // tail of the one before. The temporary stream closes at the end of the statement, so the
        // bytes are written out before the check.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        auto checked = check_gguf_file(file);
        // An unexpected success has its own branch because error() may be asked only of a failed
        // result.
        if (c.error.empty())
            EXPECT_TRUE(checked) << c.what << ": " << checked.error();
        else if (checked)
            ADD_FAILURE() << c.what << ": accepted";
        else
            EXPECT_EQ(checked.error(), c.error) << c.what;
    }
    // A path that cannot be read as a file has to give a failure, not an exception; the wording is
    // left open.
    EXPECT_FALSE(check_gguf_file(home.path() / "missing.gguf"));
    EXPECT_FALSE(check_gguf_file(home.path())) << "a folder";
}
