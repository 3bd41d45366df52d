// A driver library that can never create a camera.
extern "C" __attribute__((visibility("default"))) void* scCreateCamera(int, int, float) { return nullptr; }
extern "C" __attribute__((visibility("default"))) void scSendFrame(void*, void const*) {}
extern "C" __attribute__((visibility("default"))) void scDeleteCamera(void*) {}
