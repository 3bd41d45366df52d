#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h> // dup, dup2, close: MinGW has them too

namespace reeltwine::testing {

// Polls until `condition` holds. The limit only turns a hang into a failure; it is not
// a timing check.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate the test opens; a thread that waits at it stands for a call that hangs.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    // True when opened within `limit`.
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Sends fd 2 to a temporary file for the lifetime of the object, so reports written
// by other threads can be read back while they arrive. The C run time's dup2 of fd 2
// also sets Windows' standard error handle.
class StderrCapture {
public:
    StderrCapture()
        : m_path(std::filesystem::temp_directory_path() /
                 ("reeltwine-stderr-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}()))),
          m_file(std::fopen(m_path.string().c_str(), "w+b")),
          m_saved(::dup(2))
    {
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::fclose(m_file);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    StderrCapture(StderrCapture const&) = delete;
    StderrCapture& operator=(StderrCapture const&) = delete;

    std::string text() const
    {
        std::ifstream file(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
    std::FILE* m_file;
    int m_saved;
};

} // namespace reeltwine::testing
