// The fixture of the real-terminal tests: the program started in a fresh
// tmux terminal, waiting at its first question.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/tmux_session.hpp"

namespace fernapp::test {

class TmuxTest : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    // Starts the program and waits until the identification screen is drawn
    // and the board name is asked.
    void start(TmuxOptions options = {}) {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        session_ = std::make_unique<TmuxSession>(FERNAPP_BINARY, options);
        ASSERT_TRUE(session_->started()) << "tmux did not start";
        ASSERT_TRUE(session_->wait_for_text("Maximum BPS Rate")) << session_->dump();
        ASSERT_TRUE(session_->wait_for_cursor(29, 4)) << session_->dump();
    }

    TmuxSession& tmux() { return *session_; }

    std::unique_ptr<TmuxSession> session_;
};

}  // namespace fernapp::test
