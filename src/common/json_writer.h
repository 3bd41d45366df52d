#pragma once

#include "common/json_attached.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::json {

// Writes compact JSON text directly into a string. Commas between members and
// elements are placed by the writer; keys and values must alternate inside objects.
class Writer {
public:
    // How byte arrays are written: as arrays of numbers in the text, or attached beside it.
    enum class ByteArrayForm { Numbers, Attached };

    explicit Writer(ByteArrayForm form = ByteArrayForm::Numbers) : m_byte_array_form(form) {}

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    // Shortest text that reads back to the same value, as JSON writers of typed records
    // print it: 5.0 stays "5.0", 1e21 is "1e21", 0.1f is "0.1". Not finite: null.
    void float64(double value);
    void float32(float value);
    // Escapes '"', '\\' and control characters; invalid UTF-8 becomes U+FFFD.
    void string(std::string_view utf8);
    // An array of numbers 0 to 255, or in the attached form "[]" with the bytes beside it.
    void byte_array(std::span<std::uint8_t const> bytes);

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    // Inserts already-encoded JSON text as one value.
    void raw_value(std::string_view json_text);

    std::string const& text() const { return m_text; }
    std::string take() { return std::move(m_text); }
    // The byte arrays of the attached form, in the order of their offsets.
    AttachedByteArrays take_attached() { return std::move(m_attached); }

private:
    void before_value();

    std::string m_text;
    // One entry per open container: true until its first member or element is written.
    std::vector<bool> m_first_in_container;
    bool m_after_key = false;
    ByteArrayForm m_byte_array_form;
    AttachedByteArrays m_attached;
};

} // namespace reeltwine::json
