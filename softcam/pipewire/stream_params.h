#pragma once

#include "common/result.h"
#include "picture_layout.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <array>

namespace reeltwine::softcam {

// What the node offers and asks for during negotiation, as SPA parameters.

struct CameraPicture {
    int width;
    int height;
    spa_fraction framerate;
};

// The nearest fraction PipeWire can announce; 0/1 (variable) for a rate that is not positive.
spa_fraction framerate_fraction(float frames_per_second);

// One format object per pixel format, at exactly the camera's size and rate, so a consumer
// that asks for anything else fails negotiation. I420 comes first: a consumer that takes
// either gets the picture that costs least to convert and to carry.
std::array<spa_pod const*, 2> offered_formats(spa_pod_builder& builder, CameraPicture const& picture);

// The layout of the format a consumer settled on; an error for anything we did not offer.
Result<PictureLayout> negotiated_layout(spa_pod const* format, CameraPicture const& picture);

// Buffer count, size and memory kinds for that layout, and the header metadata.
std::array<spa_pod const*, 2> buffer_params(spa_pod_builder& builder, PictureLayout const& layout);

} // namespace reeltwine::softcam
