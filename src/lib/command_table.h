#pragma once

#include "lib/command.h"

#include <span>
#include <string_view>

namespace reeltwine {

// Every command the page can call, built once and never changed.
std::span<CommandEntry const> command_table();

// The row of `name`, matched exactly, byte for byte; none for an unknown name.
// Allocates nothing.
CommandEntry const* find_command(std::string_view name);

} // namespace reeltwine
