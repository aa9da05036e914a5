/*
 * Converts models between registry JSON, RegistryModel and the JSON texts stored in the database.
 * An entry without a text id, name and version is rejected, while any other member that is absent
 * or malformed falls back to a default, so one bad detail does not cost the whole model. Reading
 * and writing are not mirror images: the size is read from "sizeBytes" but written as "size".
 */
#include "models/registry_model.hpp"

#include "db/records/installed_model.hpp"
#include "db/records/json_columns.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavrel {

using Tree = nlohmann::ordered_json;

namespace {

Tree const* member(Tree const& object, char const* key)
{
    // The pointer leads into the object and lasts only as long as it does. A member that is
    // present but null gives a non-null pointer, so callers still check the type.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(Tree const& object, char const* key)
{
    Tree const* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// "+12", "-3", "4370000000": an optional sign and digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimal_text(std::string_view text)
{
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    // Only one sign has been removed, so "--3" fails here, as do "+", "1.5" and " 12".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may reach one further than a positive one: "-9223372036854775808" has the
    // magnitude max + 1 and passes, while the same digits without the sign do not. Digits beyond
    // 64 bits are caught by ec.
    if (ec != std::errc() || magnitude > max + (negative ? 1 : 0))
        return std::nullopt;
    // Negating while still unsigned avoids the signed overflow that the lowest value would cause.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A JSON integer or a decimal text in the signed 64-bit range; a negative size is as
// unusable as a fraction and reads as 0.
std::uint64_t size_from(Tree const* value)
{
    std::optional<std::int64_t> size;
    // Unsigned has to be tested first, because is_number_integer is also true for unsigned values
    // and reading one above the signed maximum as int64 would turn it negative.
    if (value && value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            size = static_cast<std::int64_t>(n);
    } else if (value && value->is_number_integer()) {
        size = value->get<std::int64_t>();
    } else if (value && value->is_string()) {
        size = decimal_text(value->get_ref<std::string const&>());
    }
    return size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
}

}

nlohmann::ordered_json to_json(RegistryModel const& m)
{
    Tree out = Tree::object();
    out["id"] = m.id;
    out["name"] = m.name;
    out["version"] = m.version;
    out["size"] = m.size;
    out["description"] = m.description;
    out["capabilities"] = m.capabilities;
    out["hardwareRequirements"] = m.hardware_requirements;
    out["releaseDate"] = m.release_date;
    return out;
}

HardwareRequirements registry_default_requirements()
{
    return { 4, 3, 2, false, std::nullopt };
}

std::optional<std::vector<std::string>> parse_capabilities(Tree const& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (auto const& element : value) {
        // One element that is not text discards the whole list, so ["reasoning", 7] gives none
        // rather than a shortened list.
        if (!element.is_string())
            return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<HardwareRequirements> parse_hardware_requirements(Tree const& value)
{
    // One reader for both the registry and the stored column: the column's rules apply.
    return read_hardware_requirements(value.dump());
}

std::optional<RegistryModel> parse_registry_model(Tree const& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto id = text_member(entry, "id"), name = text_member(entry, "name"), version = text_member(entry, "version");
    if (!id || !name || !version)
        return std::nullopt;
    // Filled by position: description, capabilities and release date start empty, and the size
    // starts at 0.
    RegistryModel m { *id, *name, *version, {}, {}, {}, registry_default_requirements(), 0 };
    m.size = size_from(member(entry, "sizeBytes"));
    m.description = text_member(entry, "description").value_or("");
    if (Tree const* caps = member(entry, "capabilities"))
        m.capabilities = parse_capabilities(*caps).value_or(std::vector<std::string> {});
    // An absent member and an unreadable one end alike, with the default requirements as a whole.
    if (Tree const* hw = member(entry, "hardwareRequirements"))
        m.hardware_requirements = parse_hardware_requirements(*hw).value_or(registry_default_requirements());
    m.release_date = text_member(entry, "releaseDate").value_or("");
    return m;
}

std::string capabilities_to_json(std::vector<std::string> const& capabilities)
{
    // Parentheses matter here: braces could be taken as an initializer list and wrap the value in
    // another array.
    return Tree(capabilities).dump();
}

std::string hardware_requirements_to_json(HardwareRequirements const& requirements)
{
    return Tree(requirements).dump();
}

}
