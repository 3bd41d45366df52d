#pragma once

#include <cstddef>

namespace reeltwine::softcam {

// Maps every page of [data, data + size) writable now, so the first picture written there
// takes no page faults. Content is left as it is.
void prefault_for_writing(void* data, std::size_t size);

} // namespace reeltwine::softcam
