#pragma once

#include "common/json_reader.h"
#include "common/result.h"
#include "lib/page_call.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace reeltwine::arguments {

// The arguments of one call, ready for lookups by key.
class CallArguments {
public:
    // Validates JSON arguments once; a raw payload is kept as such (its bytes are not kept).
    static Result<CallArguments> from_payload(CallPayload payload);

    bool is_bytes_payload() const { return !m_document.has_value(); }

    // The value under `key`, the last occurrence winning; none when the key is absent or
    // the arguments are not an object (such a value holds no keys). Matching is exact.
    std::optional<json::Value> find(std::string_view key) const;

    // The bytes under `key` when they came attached beside the JSON text, handed over
    // rather than copied; a later lookup of the key finds an empty array.
    std::optional<std::vector<std::uint8_t>> take_attached_bytes(std::string_view key);

private:
    explicit CallArguments(std::optional<json::Document> document) : m_document(std::move(document)) {}

    std::optional<json::Document> m_document;
};

} // namespace reeltwine::arguments
