#include "runtime/blocking.h"

#include <algorithm>
#include <thread>

namespace reeltwine::runtime {

asio::thread_pool& blocking_pool()
{
    // Leaked on purpose, like the scheduler: nothing joins it at process end.
    static asio::thread_pool* pool =
        new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

} // namespace reeltwine::runtime
