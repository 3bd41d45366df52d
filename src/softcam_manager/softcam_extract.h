#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace reeltwine {

// Blocking: writes the archive's entries named "*softcam.dll" to the 64-bit or 32-bit
// path by the architecture their names show, then copies one to the other when only
// one was written. Entry names are only matched, never used as paths.
Result<void> extract_softcam_dlls(std::span<std::uint8_t const> archive,
                                  std::filesystem::path const& dll_path_x64,
                                  std::filesystem::path const& dll_path_x86);

enum class DllArchitecture { X64, X86 };

// The target an entry name chooses: "x64", then "64", then "x86", then "32"; 64-bit otherwise.
DllArchitecture architecture_of_entry(std::string_view name);

} // namespace reeltwine
