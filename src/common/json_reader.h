#pragma once

#include "common/json_attached.h"
#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::json {

// The kinds a JSON reader keeps. Numbers written without fraction or exponent that fit
// 64 bits (u64 when not negative, i64 when negative) are integers; every other number
// (3.0, 1e2, -0, integers beyond 64 bits) is a floating-point number.
enum class Kind { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

class Value;
struct Member;
struct ByteArrayScan;

// One strictly validated JSON text (RFC 8259: exactly one value, insignificant
// whitespace around it, valid UTF-8, escapes checked and surrogates paired). Validation
// is iterative, so any nesting depth is accepted without risk to the stack.
class Document {
public:
    static Result<Document> parse(std::string text);
    // As parse, with byte arrays standing in for empty arrays of the text. Each must start
    // at an empty array outside any string, in ascending order of offset.
    static Result<Document> parse(std::string text, AttachedByteArrays attached);

    Value root() const;
    std::string const& text() const { return m_text; }

    // As root().member(key), through an index of the root object's members made while
    // validating, so a lookup never walks past a large value.
    std::optional<Value> root_member(std::string_view key) const;

    // Hands over the bytes of the attached byte array that `value` (a value of this
    // document) stands for, leaving it empty; none when no attached array is there.
    std::optional<std::vector<std::uint8_t>> take_attached_bytes(Value const& value);

    // Where one member of the root object starts: its key's opening quote and its value.
    struct MemberOffsets {
        std::size_t key;
        std::size_t value;
    };

private:
    Document(std::string text, std::vector<MemberOffsets> root_members, AttachedByteArrays attached)
        : m_text(std::move(text)), m_root_members(std::move(root_members)), m_attached(std::move(attached))
    {
    }

    std::string m_text;
    std::vector<MemberOffsets> m_root_members;
    AttachedByteArrays m_attached;
};

// A cheap view of one value inside a validated text. Only valid while the text lives.
// Every accessor assumes the text was validated; calling a kind-specific accessor on a
// value of another kind is a programming error (asserted).
class Value {
public:
    // `text` must be validated JSON text; `offset` the first byte of a value in it;
    // `attached` the byte arrays that stand for empty arrays of that text.
    Value(std::string_view text, std::size_t offset, std::span<AttachedByteArray const> attached = {});

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }

    bool as_boolean() const;
    std::uint64_t as_unsigned() const;
    std::int64_t as_signed() const;
    double as_float() const; // any numeric kind, converted
    std::string as_string() const; // unescaped UTF-8

    // The source text of this value, exactly as written.
    std::string_view raw() const;

    // The value of `key` in an object, the last occurrence winning; none when this is
    // not an object or has no such key. Keys compare after unescaping, byte for byte.
    std::optional<Value> member(std::string_view key) const;

    // Members of an object in text order (duplicates included).
    std::vector<Member> members() const;
    // Elements of an array in order. An attached byte array has no elements in the text:
    // read it with scan_byte_array.
    std::vector<Value> elements() const;
    std::size_t element_count() const;

    // Reads an array whose elements are integers 0 to 255 in one pass. When an element
    // is anything else, stops there and reports that element. An attached byte array
    // gives its bytes.
    ByteArrayScan scan_byte_array() const;

private:
    friend class Document; // hands over the attached array a value stands for
    AttachedByteArray const* attached_here() const;

    std::string_view m_text;
    std::size_t m_offset;
    std::span<AttachedByteArray const> m_attached;
};

struct Member {
    std::string key;
    Value value;
};

struct ByteArrayScan {
    std::vector<std::uint8_t> bytes;
    std::optional<Value> refused_element;
};

} // namespace reeltwine::json
