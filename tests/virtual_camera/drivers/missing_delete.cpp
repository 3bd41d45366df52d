// A driver library that lacks its third entry point.
extern "C" __attribute__((visibility("default"))) void* scCreateCamera(int, int, float)
{
    static int camera;
    return &camera;
}

extern "C" __attribute__((visibility("default"))) void scSendFrame(void*, void const*) {}
