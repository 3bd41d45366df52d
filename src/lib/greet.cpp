#include "lib/greet.h"

namespace reeltwine {

std::string greeting(std::string_view name)
{
    return "Hello, " + std::string(name) + "! You've been greeted from ReelTwine!";
}

runtime::Task<Result<std::string>> greet_task(std::string name) { co_return greeting(name); }

} // namespace reeltwine
