/*
 * Writes a whole text to a C run-time descriptor through its Windows handle, looping on short
 * writes. A bad descriptor or a failed write ends the loop quietly.
 */
#include "common/whole_write.h"

#include <algorithm>
#include <io.h>
#include <windows.h>

namespace reeltwine {

void write_whole(int descriptor, std::string_view bytes)
{
    auto const handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    // The caller learns nothing of failure; the bytes are simply not written.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    while (!bytes.empty()) {
        auto const chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return;
        // A full pipe in no-wait mode takes nothing and reports success.
        if (written == 0) {
            ::Sleep(1);
            continue;
        }
        bytes.remove_prefix(written);
    }
}

} // namespace reeltwine
