#pragma once

namespace reeltwine::windows_shell {

// The start-up sequence of the windowed program: the context built on its own thread, the
// web view's loader and environment, the window "main", then the message loop on this
// thread, in which the window gets its web view and the set-up hook runs. Never returns:
// exit code 0 when the window closes, 101 on a fatal start-up failure.
[[noreturn]] void run();

} // namespace reeltwine::windows_shell
