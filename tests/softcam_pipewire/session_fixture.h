#pragma once

#include "pipewire_session.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>

namespace reeltwine::testing {

// Each test in a private PipeWire session of its own; skipped where none can run.
class PipewireSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            m_session.emplace(make_test_folder());
        } catch (std::exception const& failure) {
            GTEST_SKIP() << "no private PipeWire session can run on this machine: " << failure.what();
        }
    }

    PipewireSession& session() { return *m_session; }
    std::filesystem::path const& folder() { return m_session->folder(); }

private:
    std::optional<PipewireSession> m_session;
};

} // namespace reeltwine::testing
