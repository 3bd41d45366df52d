#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace reeltwine::testing {

// Runs the real host with `arguments`, the file `input` as its standard input, its standard
// output discarded and its standard error into the file `errors`; gives its exit code (-1
// when it did not end by itself). One form per system (linux/, windows/).
int run_host_program(std::vector<std::string> const& arguments, std::filesystem::path const& input,
                     std::filesystem::path const& errors);

} // namespace reeltwine::testing
