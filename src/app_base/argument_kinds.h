#pragma once

#include "common/json_reader.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine::arguments {

// Each kind turns one JSON value into its C++ type, or fails with the reason text.
// A kind marked optional also takes an absent key or null as "none".

struct Text {
    using Type = std::string;
    static constexpr bool is_optional = false;
    static Result<Type> from_json(json::Value const& value);
};

struct U64 {
    using Type = std::uint64_t;
    static constexpr bool is_optional = false;
    static Result<Type> from_json(json::Value const& value);
};

struct U32 {
    using Type = std::uint32_t;
    static constexpr bool is_optional = false;
    static Result<Type> from_json(json::Value const& value);
};

struct Boolean {
    using Type = bool;
    static constexpr bool is_optional = false;
    static Result<Type> from_json(json::Value const& value);
};

// A JSON array of integers 0 to 255.
struct ByteArray {
    using Type = std::vector<std::uint8_t>;
    static constexpr bool is_optional = false;
    static Result<Type> from_json(json::Value const& value);
};

template <class Inner>
struct Optional {
    using Type = std::optional<typename Inner::Type>;
    static constexpr bool is_optional = true;
    static Result<Type> from_json(json::Value const& value)
    {
        if (value.is_null())
            return Type{};
        auto inner = Inner::from_json(value);
        if (inner.is_error())
            return inner.release_error();
        return Type{inner.release_value()};
    }
};

using OptionalText = Optional<Text>;

} // namespace reeltwine::arguments
