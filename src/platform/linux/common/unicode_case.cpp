/*
 * Lowercases and uppercases UTF-8 text through ICU case mapping with the root locale; map_case
 * does the buffer work for both. On any ICU failure the input comes back unchanged, so callers
 * always get text back.
 */
#include "common/unicode_case.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace reeltwine {

namespace {

using CaseMapping = int32_t (*)(UCaseMap const*, char*, int32_t, char const*, int32_t, UErrorCode*);

// ICU with the root locale: the language-independent full mappings, final sigma included.
std::string map_case(std::string_view text, CaseMapping mapping)
{
    UErrorCode status = U_ZERO_ERROR;
    // A fresh case map is made for each call, and the unique_ptr closes it on every return path.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(text);
    // The first buffer allows three output bytes per input byte plus four, since a full mapping
    // can turn one character into several.
    std::string out(text.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = mapping(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the length it needs, so the second attempt gets a buffer of
            // exactly that size.
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status))
            return std::string(text);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    // Reached only when the resized buffer overflowed again.
    return std::string(text);
}

} // namespace

std::string unicode_lowercase(std::string_view text) { return map_case(text, &ucasemap_utf8ToLower); }

std::string unicode_uppercase(std::string_view text) { return map_case(text, &ucasemap_utf8ToUpper); }

} // namespace reeltwine
