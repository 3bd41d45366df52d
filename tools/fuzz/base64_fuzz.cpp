// Decoding arbitrary text never crashes, and whatever decodes is the canonical encoding
// of its bytes (strict padding and zero unused bits leave exactly one text per value).
#include "common/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto decoded = reeltwine::base64_decode(text);
    if (decoded.has_value() && reeltwine::base64_encode(*decoded) != text)
        std::abort();
    return 0;
}
