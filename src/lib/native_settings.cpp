#include "lib/native_settings.h"

namespace reeltwine {

void install_native_settings(Settings const& settings)
{
}

} // namespace reeltwine
