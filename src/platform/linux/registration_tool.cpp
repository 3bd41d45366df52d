#include "platform/registration_tool.h"

namespace reeltwine::platform {

Result<std::string> registration_program(std::string const& program)
{
    // DirectShow registration means nothing here; tests name a stand-in tool.
    if (program.empty())
        return Error{"regsvr32 is not available on this platform"};
    return program;
}

} // namespace reeltwine::platform
