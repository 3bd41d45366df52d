/*
 * Builds the greeting text that the greet command answers with.
 */
#include "lib/greet.h"

namespace reeltwine {

std::string greeting(std::string_view name)
{
    return "Hello, " + std::string(name) + "! You've been greeted from ReelTwine!";
}

} // namespace reeltwine
