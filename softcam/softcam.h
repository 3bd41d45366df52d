#pragma once

// The three entry points of the camera driver library, resolved by name at run time.
// A camera takes BGR pictures of exactly width x height x 3 bytes, rows top to bottom.

#define SOFTCAM_EXPORT extern "C" __attribute__((visibility("default")))

// A new camera, or null when there is nowhere to deliver its pictures.
SOFTCAM_EXPORT void* scCreateCamera(int width, int height, float framerate);
SOFTCAM_EXPORT void scSendFrame(void* camera, void const* image_bits);
SOFTCAM_EXPORT void scDeleteCamera(void* camera);
