#pragma once

#include <string>
#include <windows.h>

namespace reeltwine::platform {

// "{system message} (0x80040154)"; the code alone ("0x80040154") when the system has no
// text for it.
std::string hresult_text(HRESULT result);

} // namespace reeltwine::platform
