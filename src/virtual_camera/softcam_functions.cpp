#include "virtual_camera/softcam_functions.h"

namespace reeltwine {

// Casts each symbol the library returns to the pointer type declared in SoftcamFunctions. The
// result holds all three pointers or is an error, never a partly filled set.
Result<SoftcamFunctions> resolve_softcam_functions(platform::DynamicLibrary const& library)
{
    auto create = library.symbol("scCreateCamera");
    if (!create)
        return Error{"Failed to load scCreateCamera function from softcam.dll"};
    auto send = library.symbol("scSendFrame");
    if (!send)
        return Error{"Failed to load scSendFrame function from softcam.dll"};
    auto remove = library.symbol("scDeleteCamera");
    if (!remove)
        return Error{"Failed to load scDeleteCamera function from softcam.dll"};
    // The casts assume the driver's exports have exactly these signatures.
    return SoftcamFunctions{
        .sc_create_camera = reinterpret_cast<SoftcamFunctions::CreateCamera>(create),
        .sc_send_frame = reinterpret_cast<SoftcamFunctions::SendFrame>(send),
        .sc_delete_camera = reinterpret_cast<SoftcamFunctions::DeleteCamera>(remove),
    };
}

} // namespace reeltwine
