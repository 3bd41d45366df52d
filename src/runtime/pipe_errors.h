#pragma once

#include "common/os_error.h"
#include "common/result.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace reeltwine::runtime::detail {

// An abort must unwind the task, not surface as an error value it might retry on.
inline void throw_if_aborted(boost::system::error_code const& error)
{
    if (error == boost::asio::error::operation_aborted)
        throw boost::system::system_error(error);
}

inline Error to_error(boost::system::error_code const& error)
{
    if (error.category() == boost::system::system_category())
        return Error{os_error_text(error.value())};
    return Error{error.message()};
}

} // namespace reeltwine::runtime::detail
