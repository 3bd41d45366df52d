/*
 * Builds the reason texts that argument decoding returns on failure. describe_found names a JSON
 * value by its kind. Scalars also get their literal, while arrays and objects get only their kind.
 * The invalid_* functions wrap that description, or a length, together with what was expected. For
 * example, the float 3 checked against "u32" gives "invalid type: floating point `3.0`, expected
 * u32".
 */
#include "app_base/argument_reasons.h"

#include "common/text_format.h"

#include <cmath>

namespace reeltwine::arguments {

namespace {

// A float in a reason always shows it is one: 3 is written "3.0".
std::string float_with_point(double value)
{
    auto text = display_float(value);
    // Infinite and NaN values keep their text unchanged. 2.5 already has a point and stays as it
    // is, while 3 becomes 3.0.
    if (std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string describe_found(json::Value const& found)
{
    switch (found.kind()) {
    case json::Kind::Null:
        return "null";
    case json::Kind::Boolean:
        return found.as_boolean() ? "boolean `true`" : "boolean `false`";
    case json::Kind::Unsigned:
        return "integer `" + std::to_string(found.as_unsigned()) + "`";
    case json::Kind::Signed:
        return "integer `" + std::to_string(found.as_signed()) + "`";
    case json::Kind::Float:
        return "floating point `" + float_with_point(found.as_float()) + "`";
    case json::Kind::String:
        return "string " + quoted(found.as_string());
    case json::Kind::Array:
        return "sequence";
    case json::Kind::Object:
        return "map";
    }
    // Reached only for a kind outside the listed cases.
    return "value";
}

std::string invalid_type(json::Value const& found, std::string_view expected)
{
    return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(json::Value const& found, std::string_view expected)
{
    return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

} // namespace reeltwine::arguments
