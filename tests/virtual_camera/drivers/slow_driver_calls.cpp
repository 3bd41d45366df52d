// A driver library whose camera creation and deletion take as long as the environment
// says (REELTWINE_TEST_CREATE_MS, REELTWINE_TEST_DELETE_MS; none by default), as with a
// media daemon that does not answer. Pictures are taken and dropped.
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void pause_for(char const* variable)
{
    if (char const* milliseconds = std::getenv(variable))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(milliseconds)));
}

struct Camera {};

} // namespace

extern "C" __attribute__((visibility("default"))) void* scCreateCamera(int, int, float)
{
    pause_for("REELTWINE_TEST_CREATE_MS");
    return new Camera;
}

extern "C" __attribute__((visibility("default"))) void scSendFrame(void*, void const*) {}

extern "C" __attribute__((visibility("default"))) void scDeleteCamera(void* camera)
{
    pause_for("REELTWINE_TEST_DELETE_MS");
    delete static_cast<Camera*>(camera);
}
