#pragma once

#include "runtime/async_rwlock.h"
#include "runtime/scheduler.h"
#include "video_processor/stream_records.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace reeltwine {

// Everything one run of the looping stream works with; the task owns its copies and
// shares the processor's records by reference.
struct VideoStreamRun {
    std::string program; // "ffmpeg", or the located path
    std::filesystem::path video_path;
    std::string file_name; // the name the video was loaded under: a chunked upload's file has another
    double fps = 30.0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<std::uint64_t>> run_generation;
    std::uint64_t generation = 0; // this run's number
    std::shared_ptr<runtime::AsyncRwLock<VideoStreamStatus>> status;
    std::shared_ptr<runtime::AsyncRwLock<LoopSettings>> loop_settings;
    std::shared_ptr<runtime::AsyncRwLock<PerformanceMetrics>> metrics;

    // No newer start has happened. Checked under a record's write lock before writing it.
    bool is_newest() const { return run_generation->load() == generation; }
    // Neither paused, stopped nor superseded.
    bool should_go_on() const { return running->load() && is_newest(); }
};

// ffmpeg's arguments for one pass: the file at its own pace, as 640-pixel-wide JPEGs
// back to back on standard output.
std::vector<std::string> video_stream_arguments(std::filesystem::path const& video_path);

// Starts the run in the background; nobody waits for it.
void video_stream_task(VideoStreamRun run);

// One run: an ffmpeg pass per loop until the loop count is reached, the run is stopped,
// ffmpeg cannot be started, or the first pass gives no picture ("No frames decoded from
// {file name}" on standard error). Never changes `running`.
runtime::Task<void> run_video_stream(VideoStreamRun run);

} // namespace reeltwine
