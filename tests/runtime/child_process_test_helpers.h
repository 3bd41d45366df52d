#pragma once

#include "runtime/child_process.h"

#include <memory>
#include <string>
#include <vector>

namespace reeltwine::testing {

inline runtime::Task<Result<std::string>> read_to_end(runtime::PipeReader reader)
{
    std::string text;
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        auto read = co_await reader.read_some(buffer);
        auto size = CO_TRY(std::move(read));
        if (size == 0)
            co_return text;
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

inline runtime::Task<Result<void>> write_and_close(runtime::PipeWriter writer, std::string text)
{
    auto bytes = std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
    co_return co_await writer.write_all(bytes);
}

} // namespace reeltwine::testing
