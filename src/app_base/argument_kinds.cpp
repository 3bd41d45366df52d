#include "app_base/argument_kinds.h"

#include "app_base/argument_reasons.h"

#include <limits>

namespace reeltwine::arguments {

namespace {

// Integers of one width: a negative or too large integer is the wrong value, every
// other JSON value (floats such as 3.0 included) the wrong type.
template <class Integer>
Result<Integer> unsigned_from_json(json::Value const& value, std::string_view expected)
{
    switch (value.kind()) {
    case json::Kind::Unsigned:
        if (value.as_unsigned() > std::numeric_limits<Integer>::max())
            return Error{invalid_value(value, expected)};
        return static_cast<Integer>(value.as_unsigned());
    case json::Kind::Signed:
        return Error{invalid_value(value, expected)};
    default:
        return Error{invalid_type(value, expected)};
    }
}

} // namespace

Result<Text::Type> Text::from_json(json::Value const& value)
{
    if (value.kind() != json::Kind::String)
        return Error{invalid_type(value, "a string")};
    return value.as_string();
}

Result<U64::Type> U64::from_json(json::Value const& value) { return unsigned_from_json<std::uint64_t>(value, "u64"); }

Result<U32::Type> U32::from_json(json::Value const& value) { return unsigned_from_json<std::uint32_t>(value, "u32"); }

Result<Boolean::Type> Boolean::from_json(json::Value const& value)
{
    if (value.kind() != json::Kind::Boolean)
        return Error{invalid_type(value, "a boolean")};
    return value.as_boolean();
}

Result<ByteArray::Type> ByteArray::from_json(json::Value const& value)
{
    if (value.kind() != json::Kind::Array)
        return Error{invalid_type(value, "a sequence")};
    auto scan = value.scan_byte_array();
    if (scan.refused_element) {
        auto element = unsigned_from_json<std::uint8_t>(*scan.refused_element, "u8");
        if (element.is_error())
            return element.release_error();
        return Error{invalid_value(*scan.refused_element, "u8")}; // the scanner refused it, so it is out of range
    }
    return std::move(scan.bytes);
}

} // namespace reeltwine::arguments
