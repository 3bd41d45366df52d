#pragma once

#include "lib/page_call.h"
#include "common/json_writer.h"
#include "shell/plugins/file_scope.h"

#include <array>
#include <string_view>

namespace reeltwine::fs_plugin {

// The granted commands, each in its simplest form: a `path` argument, `data` (a byte
// array) for the writes, `index` for read_text_file_lines_next. No handles or streams.
inline constexpr std::array<std::string_view, 12> command_names{
    "create", "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
    "read_text_file_lines", "read_text_file_lines_next", "remove", "write", "write_file",
};

// Runs one command (its name without the "plugin:fs|" prefix) inside the scope and
// answers with its JSON result or an error text, byte arrays in `answer_form`. Blocking:
// call it off the main thread.
Answer run_command(std::string_view command, CallPayload const& payload, Scope const& scope,
                   json::Writer::ByteArrayForm answer_form = json::Writer::ByteArrayForm::Numbers);

} // namespace reeltwine::fs_plugin
