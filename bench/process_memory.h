#pragma once
// Resident memory figures of this process, from the kernel's own accounting.
#include <cstdlib>
#include <fstream>
#include <string>

namespace reeltwine::bench {

// A memory figure in KiB: "VmRSS" now, "VmHWM" the peak since the last reset.
inline long memory_kib(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace reeltwine::bench
