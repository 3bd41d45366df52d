/*
 * Wraps a call payload as an optional parsed JSON document. Raw bytes give no document, so every
 * lookup then finds nothing. JSON text is parsed once, together with its attached byte arrays.
 */
#include "lib/call_arguments.h"

namespace reeltwine::arguments {

Result<CallArguments> CallArguments::from_payload(CallPayload payload)
{
    // The raw bytes are dropped here; only the fact that the call used them survives, through
    // is_bytes_payload.
    if (std::holds_alternative<RawBytesPayload>(payload))
        return CallArguments(std::nullopt);
    auto& arguments = std::get<JsonArguments>(payload);
    auto document = json::Document::parse(std::move(arguments.text), std::move(arguments.byte_arrays));
    if (document.is_error())
        return Error{"invalid JSON arguments: " + document.error().message};
    return CallArguments(document.release_value());
}

std::optional<json::Value> CallArguments::find(std::string_view key) const
{
    if (!m_document)
        return std::nullopt;
    return m_document->root_member(key);
}

std::optional<std::vector<std::uint8_t>> CallArguments::take_attached_bytes(std::string_view key)
{
    if (!m_document)
        return std::nullopt;
    auto found = m_document->root_member(key);
    if (!found)
        return std::nullopt;
    return m_document->take_attached_bytes(*found);
}

} // namespace reeltwine::arguments
