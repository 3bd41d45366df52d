/*
 * Writes "message: cause", with the cause passed through log_text, to standard error and ends the
 * process with code 101.
 */
#include "shell/fatal.h"

#include "common/output.h"
#include "common/text_format.h"

#include <string>

namespace reeltwine {

void fatal(std::string_view message, std::string_view cause)
{
    print_err(std::string(message) + ": " + log_text(cause));
    exit_process(101);
}

} // namespace reeltwine
