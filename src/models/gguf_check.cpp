/*
 * Checks that a GGUF file's header can be read through and that its tensors' data fits in the
 * file, without reading that data. check_gguf_file() opens the file and hands a HeaderReader to
 * check_header(), which walks the header in stored order: fixed start, metadata entries, tensor
 * descriptions. Each part starts where the one before it ended, so every value must be passed over
 * by its exact size, even if it is not used. The first problem ends the check and comes back as a
 * message. Counts and lengths come from the file, so they are held against the bytes remaining
 * before they are used.
 */
#include "models/gguf_check.hpp"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {

static_assert(std::endian::native == std::endian::little, "GGUF numbers are read as stored: little-endian");

using Failure = tl::unexpected<std::string>;
template<class T>
using Read = tl::expected<T, std::string>;

constexpr char const* past_end = "the header runs past the end of the file";

// Sequential reads of the header through a small buffer, never past the file's end.
class HeaderReader {
public:
    // The descriptor is borrowed: the caller keeps it open during the reads and closes it
    // afterwards.
    HeaderReader(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }

    std::uint64_t position() const { return m_pos; }
    // Cannot wrap below zero, because every move of m_pos is first checked against this value.
    std::uint64_t remaining() const { return m_size - m_pos; }

    Read<void> bytes(void* out, std::size_t n)
    {
        if (n > remaining())
            return Failure(past_end);
        auto* dest = static_cast<char*>(out);
        // A read may cross the buffer's end: with 3 bytes left in it, an 8-byte number takes those
        // 3, refills and takes the other 5.
        while (n > 0) {
            // True at first, when the buffer is empty, and after a skip beyond its end. Only then
            // is the file read again, from the new position.
            if (m_pos < m_buffer_start || m_pos >= m_buffer_start + m_buffer.size())
                if (auto filled = fill(); !filled)
                    return filled;
            auto offset = static_cast<std::size_t>(m_pos - m_buffer_start);
            auto take = std::min(n, m_buffer.size() - offset);
            std::memcpy(dest, m_buffer.data() + offset, take);
            dest += take;
            n -= take;
            m_pos += take;
        }
        return {};
    }

    // Copies the stored bytes straight into T, which is right only for the byte order asserted
    // above.
    template<class T>
    Read<T> number()
    {
        T value {};
        if (auto read = bytes(&value, sizeof value); !read)
            return Failure(read.error());
        return value;
    }

    // Only the position moves, so passing over a large array costs no reading.
    Read<void> skip(std::uint64_t n)
    {
        if (n > remaining())
            return Failure(past_end);
        m_pos += n;
        return {};
    }

    // A GGUF string: its 64-bit length, then its bytes. Texts longer than `keep` are
    // passed over and come back empty.
    Read<std::string> text(std::size_t keep = 256)
    {
        auto length = number<std::uint64_t>();
        if (!length)
            return Failure(length.error());
        // Checked before the string is allocated, and without adding to the position, which a huge
        // length could overflow.
        if (*length > remaining())
            return Failure(past_end);
        if (*length > keep) {
            m_pos += *length;
            // Callers cannot tell this from a text that really is empty, so they must treat both
            // alike.
            return std::string {};
        }
        std::string out(static_cast<std::size_t>(*length), '\0');
        if (auto read = bytes(out.data(), out.size()); !read)
            return Failure(read.error());
        return out;
    }

private:
    Read<void> fill()
    {
        // At least one byte is left here, as bytes() calls this only while it still has checked
        // bytes to deliver. The buffer is therefore not empty afterwards, and that loop moves on.
        m_buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, remaining())));
        m_buffer_start = m_pos;
        std::size_t got = 0;
        // pread may return fewer bytes than asked for, or be interrupted by a signal, so it is
        // repeated until the buffer is full.
        while (got < m_buffer.size()) {
            auto n = ::pread(m_fd, m_buffer.data() + got, m_buffer.size() - got, static_cast<off_t>(m_pos + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Failure(std::string("cannot read the file: ") + std::strerror(errno));
            // The size was taken when the file was opened, so an early end means that the file has
            // become shorter since.
            if (n == 0)
                return Failure(past_end);
            got += static_cast<std::size_t>(n);
        }
        return {};
    }

    int m_fd;
    std::uint64_t m_size;
    std::uint64_t m_pos = 0;
    std::vector<char> m_buffer;
    std::uint64_t m_buffer_start = 0;
};

// The numbers are those stored in the file and must not be renumbered. The enum is unscoped so
// that they compare directly with the raw uint32 read.
enum ValueType : std::uint32_t {
    U8 = 0,
    I8 = 1,
    U16 = 2,
    I16 = 3,
    U32 = 4,
    I32 = 5,
    F32 = 6,
    Bool = 7,
    String = 8,
    Array = 9,
    U64 = 10,
    I64 = 11,
    F64 = 12,
};

// None for String and Array, whose size depends on their content, as well as for unknown numbers.
std::optional<std::uint64_t> scalar_size(std::uint32_t type)
{
    switch (type) {
    case U8:
    case I8:
    case Bool: return 1;
    case U16:
    case I16: return 2;
    case U32:
    case I32:
    case F32: return 4;
    case U64:
    case I64:
    case F64: return 8;
    default: return std::nullopt;
    }
}

std::string in_quotes(std::string const& name)
{
    return "\"" + name + "\"";
}

// Passes over one value of `type`; an array holds scalars or strings, never arrays.
Read<void> skip_value(HeaderReader& in, std::uint32_t type, std::string const& key, bool in_array = false)
{
    if (auto size = scalar_size(type))
        return in.skip(*size);
    if (type == String) {
        auto length = in.number<std::uint64_t>();
        return length ? in.skip(*length) : Failure(length.error());
    }
    // Refusing an array inside an array also limits the recursion to a single level, whatever the
    // file says.
    if (type == Array && in_array)
        return Failure("entry " + in_quotes(key) + " holds nested arrays");
    if (type != Array)
        return Failure("entry " + in_quotes(key) + " has unknown value type " + std::to_string(type));
    auto element = in.number<std::uint32_t>();
    if (!element)
        return Failure(element.error());
    auto count = in.number<std::uint64_t>();
    if (!count)
        return Failure(count.error());
    // Dividing first avoids an overflow: 2^61 + 1 elements of 8 bytes would multiply to 8 in 64
    // bits and seem to fit.
    if (auto size = scalar_size(*element))
        return *count > in.remaining() / *size ? Failure(past_end) : in.skip(*count * *size);
    // Each string takes at least its 8-byte length: a count beyond that cannot fit.
    if (*element == String && *count > in.remaining() / 8)
        return Failure(past_end);
    // Only strings get through more than one round. Any other element type fails in the first, and
    // with a count of 0 it is not looked at.
    for (std::uint64_t i = 0; i < *count; ++i)
        if (auto skipped = skip_value(in, *element, key, true); !skipped)
            return skipped;
    return {};
}

// Quantized types pack a fixed number of elements into a block: { 32, 18 } stores 32 elements in
// 18 bytes.
struct BlockLayout {
    std::uint64_t elements; // per block
    std::uint64_t bytes;    // per block
};

// The storage of ggml's tensor types, by type number; none for a number not known here.
std::optional<BlockLayout> tensor_layout(std::uint32_t type)
{
    // The type number is the index, so { 0, 0 } has to hold the place of each number without a
    // layout; removing one would shift all types after it.
    static constexpr BlockLayout layouts[] = {
        { 1, 4 }, { 1, 2 }, { 32, 18 }, { 32, 20 }, { 0, 0 }, { 0, 0 }, { 32, 22 }, { 32, 24 },      // F32 .. Q5_1
        { 32, 34 }, { 32, 36 }, { 256, 84 }, { 256, 110 }, { 256, 144 }, { 256, 176 }, { 256, 210 }, // Q8_0 .. Q6_K
        { 256, 292 }, { 256, 66 }, { 256, 74 }, { 256, 98 }, { 256, 50 }, { 32, 18 }, { 256, 110 },  // Q8_K .. IQ3_S
        { 256, 82 }, { 256, 136 }, { 1, 1 }, { 1, 2 }, { 1, 4 }, { 1, 8 }, { 1, 8 }, { 256, 56 },    // IQ2_S .. IQ1_M
        { 1, 2 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 256, 54 }, { 256, 66 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, // BF16 .. TQ2_0
        { 32, 17 },                                                                                     // MXFP4
    };
    // Testing for 0 elements also protects read_tensor(), which divides by that number.
    if (type >= std::size(layouts) || layouts[type].elements == 0)
        return std::nullopt;
    return layouts[type];
}

struct TensorInfo {
    std::string name;
    std::optional<std::uint64_t> bytes; // none for a type not known here
    std::uint64_t offset = 0;
};

Read<TensorInfo> read_tensor(HeaderReader& in, std::uint64_t index)
{
    TensorInfo info;
    auto name = in.text(64);
    if (!name)
        return Failure(name.error());
    // The name serves only for messages. One that is empty or longer than 64 bytes is replaced by
    // its place in the list, such as "#3".
    info.name = name->empty() ? "#" + std::to_string(index) : *name;
    auto dims = in.number<std::uint32_t>();
    if (!dims)
        return Failure(dims.error());
    if (*dims == 0 || *dims > 4)
        return Failure("tensor " + in_quotes(info.name) + " has " + std::to_string(*dims) + " dimensions");
    std::uint64_t elements = 1;
    // Remembered instead of returned at once, so the rest of the description is read first and a
    // header that is cut short is reported as such.
    bool overflow = false;
    for (std::uint32_t d = 0; d < *dims; ++d) {
        auto extent = in.number<std::uint64_t>();
        if (!extent)
            return Failure(extent.error());
        // The flag stays set once raised, since after an overflow `elements` holds a wrapped
        // product that later extents could make look small again.
        overflow |= *extent > std::uint64_t(INT64_MAX) || __builtin_mul_overflow(elements, *extent, &elements);
    }
    auto type = in.number<std::uint32_t>();
    if (!type)
        return Failure(type.error());
    auto offset = in.number<std::uint64_t>();
    if (!offset)
        return Failure(offset.error());
    info.offset = *offset;
    if (overflow)
        return Failure("tensor " + in_quotes(info.name) + " is larger than any file");
    if (auto layout = tensor_layout(*type)) {
        std::uint64_t bytes = 0;
        // For 4096 x 2 elements in the layout { 32, 18 }: 8192 / 32 = 256 blocks, times 18 is 4608
        // bytes.
        if (__builtin_mul_overflow(elements / layout->elements, layout->bytes, &bytes))
            return Failure("tensor " + in_quotes(info.name) + " is larger than any file");
        info.bytes = bytes;
    }
    return info;
}

// The counts are bounded by division before they are multiplied and summed, so that sum cannot
// overflow. It also keeps both loops below in proportion to the file's size.
Read<void> check_header(HeaderReader& in, std::uint64_t file_size)
{
    // 24 bytes are the magic (4), the version (4) and the two counts (8 each).
    if (file_size < 24)
        return Failure("the file is " + std::to_string(file_size) + " bytes, too short for a GGUF header");
    char magic[4];
    if (auto read = in.bytes(magic, 4); !read)
        return read;
    if (std::memcmp(magic, "GGUF", 4) != 0)
        return Failure("bad magic bytes (not a GGUF file)");
    auto version = in.number<std::uint32_t>();
    auto tensors = in.number<std::uint64_t>();
    auto entries = in.number<std::uint64_t>();
    if (!version || !tensors || !entries)
        return Failure("cannot read the file's first bytes");
    if (*version != 2 && *version != 3)
        return Failure("unsupported GGUF version " + std::to_string(*version));
    // The smallest entry is 13 bytes (empty key, type, one byte), the smallest tensor
    // description 32 (empty name, one dimension, type, offset).
    if (*entries > in.remaining() / 13 || *tensors > in.remaining() / 32
        || *entries * 13 + *tensors * 32 > in.remaining())
        return Failure("tensor count " + std::to_string(*tensors) + " and entry count " + std::to_string(*entries)
            + " do not fit in a file of " + std::to_string(file_size) + " bytes");

    // Used when no entry sets another alignment. If the key is repeated, the last value counts.
    std::uint64_t alignment = 32;
    for (std::uint64_t i = 0; i < *entries; ++i) {
        auto key = in.text();
        if (!key)
            return Failure(key.error());
        auto type = in.number<std::uint32_t>();
        if (!type)
            return Failure(type.error());
        if (*key == "general.alignment") {
            // An entry of another type becomes 0 without being read, and the power-of-two test
            // then refuses it.
            auto value = *type == U32 ? in.number<std::uint32_t>() : Read<std::uint32_t>(0);
            if (!value)
                return Failure(value.error());
            if (*value == 0 || !std::has_single_bit(*value))
                return Failure("general.alignment must be a power of two stored as uint32");
            alignment = *value;
            // The value has been read already; going on to skip_value() would pass over four bytes
            // of the next entry.
            continue;
        }
        if (auto skipped = skip_value(in, *type, *key); !skipped)
            return skipped;
    }

    // Where the furthest-reaching tensor ends, relative to the data section.
    std::uint64_t furthest = 0;
    std::string furthest_name;
    bool overflow = false;
    for (std::uint64_t i = 0; i < *tensors; ++i) {
        auto info = read_tensor(in, i);
        if (!info)
            return Failure(info.error());
        std::uint64_t end = 0;
        // A tensor of unknown type counts as 0 bytes, so only its offset is held against the
        // file's end.
        overflow = __builtin_add_overflow(info->offset, info->bytes.value_or(0), &end);
        // The last condition gives the message a name even if the first tensor ends at 0.
        if (overflow || end > furthest || (end == furthest && furthest_name.empty())) {
            furthest = end;
            furthest_name = info->name;
        }
        // Stops at once, because the next round would overwrite the flag and `furthest` holds a
        // wrapped sum.
        if (overflow)
            break;
    }
    // Rounds up to the next multiple of the alignment: position 1000 with 32 gives 1031 / 32 = 32,
    // times 32 is 1024.
    auto data_start = (in.position() + alignment - 1) / alignment * alignment;
    // data_start is compared first so that the subtraction cannot wrap. Without tensors nothing is
    // tested, so such a file may end before its padded data start.
    if (*tensors > 0 && (overflow || data_start > file_size || furthest > file_size - data_start))
        return Failure("the data of tensor " + in_quotes(furthest_name) + " runs past the end of the file");
    return {};
}

}

tl::expected<void, std::string> check_gguf_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure(std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st { };
    // A directory can be opened for reading as well, and a pipe has no size to check against, so
    // only regular files go further.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure("not a regular file");
    }
    HeaderReader in(fd, static_cast<std::uint64_t>(st.st_size));
    auto checked = check_header(in, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    // The result owns its message, so it does not depend on the reader or the closed descriptor.
    return checked;
}

}
