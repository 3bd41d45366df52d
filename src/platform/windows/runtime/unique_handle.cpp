/*
 * Closes a Windows handle with CloseHandle and ignores whether it fails.
 */
#include "runtime/unique_handle.h"

#include <windows.h>

namespace reeltwine::runtime::detail {

void close_handle(void* handle) { ::CloseHandle(handle); }

} // namespace reeltwine::runtime::detail
