#pragma once

namespace reeltwine::platform {

// Whether the machine has a GPU that renders for programs (on Linux a DRM render node).
// Without one, OpenGL is emulated on the CPU.
bool has_gpu_renderer();

} // namespace reeltwine::platform
