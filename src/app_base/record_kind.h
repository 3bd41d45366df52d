/*
 * Decodes a JSON object or array into a C++ record described by a compile-time table of fields.
 * Each field pairs a JSON name, a decoding kind and a member pointer. RecordKind has the same
 * Type, is_optional and from_json shape as any other kind, so a record can itself be a field of
 * another record or sit inside Optional. Decoding starts from a value-initialised record, and both
 * forms stop at the first error and return it.
 */
#pragma once

#include "app_base/argument_reasons.h"
#include "common/json_reader.h"
#include "common/result.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace reeltwine::arguments {

// One field of a record: its JSON name, its kind and where it lands.
template <class Kind, class Record>
struct Field {
    std::string_view name;
    typename Kind::Type Record::*member;
    using KindType = Kind;
};

template <class Kind, class Record>
constexpr Field<Kind, Record> field(std::string_view name, typename Kind::Type Record::*member)
{
    return {name, member};
}

// Specialise for each record that arrives as an argument:
//   static constexpr std::string_view name = "VirtualCameraConfig";
//   static constexpr auto fields = std::make_tuple(field<U32>("width", &VirtualCameraConfig::width), ...);
template <class Record>
struct RecordFields;

// A record arrives as an object (by field name, unknown keys ignored, a repeated field
// refused) or as an array of its fields in declared order.
template <class Record>
struct RecordKind {
    using Type = Record;
    static constexpr bool is_optional = false;

    static Result<Type> from_json(json::Value const& value)
    {
        if (value.kind() == json::Kind::Object)
            return from_object(value);
        if (value.kind() == json::Kind::Array)
            return from_array(value);
        return Error{invalid_type(value, expectation())};
    }

private:
    static constexpr auto& fields = RecordFields<Record>::fields;
    // The number of entries in the specialisation's tuple; it sizes the seen flags and the
    // expected array length.
    static constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<Record>::fields)>>;

    static std::string expectation() { return "struct " + std::string(RecordFields<Record>::name); }

    template <class FieldType>
    static std::optional<Error> decode_into(Record& record, FieldType const& field, json::Value const& value)
    {
        // A failed decode leaves the member untouched and hands the kind's reason back to the
        // caller.
        auto decoded = FieldType::KindType::from_json(value);
        if (decoded.is_error())
            return decoded.release_error();
        record.*field.member = decoded.release_value();
        return std::nullopt;
    }

    static Result<Type> from_object(json::Value const& value)
    {
        Record record{};
        std::array<bool, field_count> seen{};
        std::optional<Error> failure;
        for (auto const& member : value.members()) {
            // Fold over the fields, which stops at the first whose name equals the key. If that
            // field was seen before, the result is "duplicate field `key`"; otherwise the value
            // decodes into its member, and then the field is marked seen. A key that matches no
            // field leaves failure unset, so it is ignored.
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)((std::get<I>(fields).name == member.key
                            ? (failure = seen[I] ? Error{"duplicate field `" + std::string(member.key) + "`"}
                                                 : decode_into(record, std::get<I>(fields), member.value),
                               seen[I] = true, true)
                            : false) ||
                       ...);
            }(std::make_index_sequence<field_count>{});
            if (failure)
                return std::move(*failure);
        }
        // After all keys, the first field that was neither seen nor of an optional kind gives
        // "missing field `name`". Optional fields that never appeared keep their value-initialised
        // state.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((!seen[I] && !std::tuple_element_t<I, std::remove_cvref_t<decltype(fields)>>::KindType::is_optional
                        ? (failure = Error{"missing field `" + std::string(std::get<I>(fields).name) + "`"}, true)
                        : false) ||
                   ...);
        }(std::make_index_sequence<field_count>{});
        if (failure)
            return std::move(*failure);
        return record;
    }

    static Result<Type> from_array(json::Value const& value)
    {
        Record record{};
        auto elements = value.elements();
        std::optional<Error> failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)(((I >= elements.size()
                         ? (failure = Error{invalid_length(elements.size(), expectation() + " with " + std::to_string(field_count) + " elements")})
                         : (failure = decode_into(record, std::get<I>(fields), elements[I]))),
                    failure.has_value()) ||
                   ...);
        }(std::make_index_sequence<field_count>{});
        if (failure)
            return std::move(*failure);
        // Extra elements are refused only after every field decoded, so a bad field is reported
        // before the length is.
        if (elements.size() > field_count)
            return Error{invalid_length(elements.size(), "fewer elements in array")};
        return record;
    }
};

} // namespace reeltwine::arguments
