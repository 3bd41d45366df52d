// A driver library with its three entry points, less the one named by WITHOUT_ENTRY
// (1: scCreateCamera, 2: scSendFrame, 3: scDeleteCamera; 0: none is left out).
#include <windows.h>

#if WITHOUT_ENTRY != 1
extern "C" __declspec(dllexport) void* scCreateCamera(int, int, float)
{
    static int camera;
    return &camera;
}
#endif

#if WITHOUT_ENTRY != 2
extern "C" __declspec(dllexport) void scSendFrame(void*, void const*) {}
#endif

#if WITHOUT_ENTRY != 3
extern "C" __declspec(dllexport) void scDeleteCamera(void*) {}
#endif
