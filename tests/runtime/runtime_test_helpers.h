#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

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
// by other threads can be read back while they arrive.
class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()), m_saved(::dup(STDERR_FILENO))
    {
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }
    StderrCapture(StderrCapture const&) = delete;
    StderrCapture& operator=(StderrCapture const&) = delete;

    std::string text() const
    {
        std::string text;
        char buffer[4096];
        ssize_t size;
        for (off_t offset = 0;
             (size = ::pread(::fileno(m_file), buffer, sizeof buffer, offset)) > 0; offset += size)
            text.append(buffer, static_cast<std::size_t>(size));
        return text;
    }

private:
    std::FILE* m_file;
    int m_saved;
};

} // namespace reeltwine::testing
