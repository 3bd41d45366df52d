/*
 * Reports a start-up failure on standard error, with its cause passed through log_text, then ends
 * the process.
 */
#include "shell/windows/fatal.h"

#include "common/output.h"
#include "common/text_format.h"

#include <string>

namespace reeltwine::windows_shell {

void fatal(std::string_view message, std::string_view cause)
{
    print_err(std::string(message) + ": " + log_text(cause));
    exit_process(101);
}

} // namespace reeltwine::windows_shell
