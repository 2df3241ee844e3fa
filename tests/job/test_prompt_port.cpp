// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a job's question shown with the wrong buttons or countdown, a "to all" answer that does not
// hold for its kind of problem (or holds for another kind), a fixed answer ignored, two questions
// of one job on screen at once, or a latch that lets a second box through.
#include "job/PromptPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Answers from a script (the default once it runs out) and keeps every question it was asked.
class ScriptUi : public IPromptUi {
 public:
  std::deque<int> answers;
  std::vector<PromptRequest> asked;
  int Ask(const PromptRequest& request) override {
    const int inside = ++m_inside;
    int max = m_maxInside.load();
    while (inside > max && !m_maxInside.compare_exchange_weak(max, inside)) {
    }
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();  // widens the window for a second question
    int answer;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      asked.push_back(request);
      answer = answers.empty() ? ButtonsOfStyle(request.style).defaultId : answers.front();
      if (!answers.empty()) answers.pop_front();
    }
    --m_inside;
    return answer;
  }
  int MaxInside() const { return m_maxInside; }

 private:
  std::mutex m_mutex;
  std::atomic<int> m_inside{0}, m_maxInside{0};
};

TEST(PromptPort, ProblemsOfTheTableShowTheirCaptionButtonsAndCountdown) {
  struct Case {
    PromptId id;
    const char* caption;
    uint32_t style;
    int countdown;
    int defaultId;
  } cases[] = {
      {PromptId::FileSystemReadError, "File System Read Error", Mb::AbortRetryIgnore | Mb::IconExclamation | Mb::DefButton2,
       10, IdRetry},
      {PromptId::FileSystemWriteError, "File System Write Error",
       Mb::AbortRetryIgnore | Mb::IconExclamation | Mb::DefButton2, 10, IdRetry},
      {PromptId::VideoReadError, "Video Cluster Read Error", Mb::YesNo | Mb::NoToAll | Mb::IconExclamation, 10, IdYes},
      {PromptId::VideoWriteError, "Video Cluster Write Error", Mb::YesNo | Mb::NoToAll | Mb::IconExclamation, 10, IdYes},
      {PromptId::FatCorruption, "FAT Corruption", 0x0C000034, 0, IdYes},
      {PromptId::InitialiseDisk, "", Mb::YesNo | Mb::IconExclamation | Mb::DefButton2, 0, IdNo},
      {PromptId::CopyConfirm, "", Mb::OkCancel | Mb::IconExclamation | Mb::DefButton2, 0, IdCancel},
  };
  for (const Case& c : cases) {
    ScriptUi ui;
    CPromptPort port(&ui);
    EXPECT_EQ(port.Ask(c.id, "text"), c.defaultId) << PromptIdName(c.id);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].caption, c.caption);
    EXPECT_EQ(ui.asked[0].style, c.style) << PromptIdName(c.id);
    EXPECT_EQ(ui.asked[0].countdownSeconds, c.countdown);
    EXPECT_EQ(ui.asked[0].text, "text");
    // Without a front end the default is taken, and nothing waits.
    CPromptPort alone;
    EXPECT_EQ(alone.Ask(c.id, "text"), c.defaultId) << PromptIdName(c.id);
  }
}

// One "to all" answers its own group for the rest of the job; a plain answer, or another group's
// latch, asks again.
TEST(PromptPort, ToAllLatchesItsGroupOnly) {
  struct Case {
    PromptId first;
    int reply;
    PromptId later;
    int expected;  // the later question's answer; 0: it is asked (and answered No by the script)
  } cases[] = {
      {PromptId::VideoReadError, IdNoToAll, PromptId::VideoReadError, IdNoToAll},
      {PromptId::VideoReadError, IdNo, PromptId::VideoReadError, 0},
      {PromptId::VideoReadError, IdNoToAll, PromptId::VideoWriteError, 0},
      {PromptId::VideoWriteError, IdNoToAll, PromptId::VideoWriteError, IdNoToAll},
      {PromptId::FatCorruption, IdYesToAll, PromptId::FatCorruption, IdYesToAll},
      {PromptId::FatCorruption, IdNoToAll, PromptId::FatCorruption, IdNoToAll},
      {PromptId::FatCorruption, IdYes, PromptId::FatCorruption, 0},
      {PromptId::FileSystemReadError, IdIgnore, PromptId::FileSystemReadError, 0},
  };
  for (const Case& c : cases) {
    ScriptUi ui;
    ui.answers = {c.reply, IdNo};
    CPromptPort port(&ui);
    EXPECT_EQ(port.Ask(c.first, "first"), c.reply);
    const int later = port.Ask(c.later, "later");
    if (c.expected) {
      EXPECT_EQ(later, c.expected) << PromptIdName(c.first) << " " << c.reply;
      EXPECT_EQ(ui.asked.size(), 1u) << "the latched question was shown";
      EXPECT_EQ(port.StandingAnswer(c.later), c.expected);
    } else {
      EXPECT_EQ(later, IdNo) << PromptIdName(c.first) << " " << c.reply;
      EXPECT_EQ(ui.asked.size(), 2u);
      EXPECT_EQ(port.StandingAnswer(c.later), 0);
    }
  }
}

TEST(PromptPort, AFixedAnswerIsGivenWithoutAskingUntilTakenBack) {
  ScriptUi ui;
  CPromptPort port(&ui);
  port.SetAnswer(PromptId::FileSystemReadError, IdIgnore);
  EXPECT_EQ(port.Ask(PromptId::FileSystemReadError, "read"), IdIgnore);
  EXPECT_EQ(port.Ask({PromptId::FileSystemReadError, "read", "", Mb::AbortRetryIgnore, 0}), IdIgnore);
  EXPECT_TRUE(ui.asked.empty());
  // Another problem is still asked.
  EXPECT_EQ(port.Ask(PromptId::FileSystemWriteError, "write"), IdRetry);
  EXPECT_EQ(ui.asked.size(), 1u);
  port.SetAnswer(PromptId::FileSystemReadError, 0);
  EXPECT_EQ(port.StandingAnswer(PromptId::FileSystemReadError), 0);
  EXPECT_EQ(port.Ask(PromptId::FileSystemReadError, "read"), IdRetry);
  EXPECT_EQ(ui.asked.size(), 2u);
}

// The block copier's reader and writer ask through one port: never two boxes at once, and a
// "No to all" given on one thread answers the other's waiting question without a second box.
TEST(PromptPort, OneQuestionAtATimeAndALatchReachesTheWaitingThread) {
  {
    ScriptUi ui;
    CPromptPort port(&ui);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) port.Ask(PromptId::FileSystemReadError, "read");
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ui.asked.size(), 160u);
    EXPECT_EQ(ui.MaxInside(), 1);
  }
  {
    ScriptUi ui;
    ui.answers = {IdNoToAll};
    CPromptPort port(&ui);
    std::vector<std::thread> threads;
    std::atomic<int> skipped{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        if (port.Ask(PromptId::VideoReadError, "video") == IdNoToAll) ++skipped;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(skipped.load(), 8);
  }
}

}  // namespace
