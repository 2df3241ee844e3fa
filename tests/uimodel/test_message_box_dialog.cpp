// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a prompt offering the wrong buttons or default, or a remembered answer returned for the
// wrong box, makes the program do what the user did not choose.
#include "app/Settings.h"
#include "uimodel/MessageBoxDialog.h"

#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Ids(const CMessageBoxDialog& box) {
  std::vector<int> ids;
  for (const MessageButton& b : box.Buttons()) ids.push_back(b.id);
  return ids;
}

TEST(MessageBox, ButtonSetsDefaultsAndCancel) {
  struct Case {
    uint32_t style;
    std::vector<int> ids;
    int def, cancel;
  } cases[] = {
      {0x0, {IdOk}, IdOk, IdOk},
      {0xC, {IdOk}, IdOk, IdOk},
      {0x1, {IdOk, IdCancel}, IdOk, IdCancel},
      {0x2, {IdAbort, IdRetry, IdIgnore}, IdAbort, -1},
      {0x3, {IdYes, IdNo, IdCancel}, IdYes, IdCancel},
      {0x3 | Mb::YesToAll | Mb::NoToAll, {IdYes, IdYesToAll, IdNo, IdNoToAll, IdCancel}, IdYes, IdCancel},
      {0x4 | Mb::YesToAll, {IdYes, IdYesToAll, IdNo}, IdYes, -1},
      {0x5, {IdRetry, IdCancel}, IdRetry, IdCancel},
      {0x6, {IdCancel, IdTryAgain, IdContinue}, IdCancel, IdCancel},
      {0x7, {IdContinue, IdAbort}, IdContinue, -1},
      {0x8, {IdSkip, IdSkipAll, IdCancel}, IdSkip, IdCancel},
      {0x9, {IdIgnore, IdIgnoreAll, IdCancel}, IdIgnore, IdCancel},
      {0x1 | Mb::Help, {IdOk, IdCancel, IdHelp}, IdOk, IdCancel},
      // Default by position, only when that many buttons exist.
      {0x2 | Mb::DefButton3, {IdAbort, IdRetry, IdIgnore}, IdIgnore, -1},
      {0x1 | Mb::DefButton3, {IdOk, IdCancel}, IdOk, IdCancel},
      {0x3 | Mb::YesToAll | Mb::NoToAll | Mb::DefButton5, {IdYes, IdYesToAll, IdNo, IdNoToAll, IdCancel}, IdCancel,
       IdCancel},
  };
  for (const Case& c : cases) {
    CMessageBoxDialog box("t", "c", c.style);
    EXPECT_EQ(Ids(box), c.ids) << std::hex << c.style;
    EXPECT_EQ(box.DefaultButton(), c.def) << std::hex << c.style;
    EXPECT_EQ(box.CancelButton(), c.cancel) << std::hex << c.style;
  }
}

TEST(MessageBox, StyleExamples) {
  TempDir dir;
  SetSettingsFile(dir.file("zarmo.conf"));
  ScriptedPrompt prompt;
  CMessageBoxDialog okCancel("Sure?", "", 0x121);
  EXPECT_EQ(Ids(okCancel), (std::vector<int>{IdOk, IdCancel}));
  EXPECT_EQ(okCancel.DefaultButton(), IdCancel);
  EXPECT_EQ(okCancel.Icon(), MessageIcon::Question);
  EXPECT_EQ(okCancel.CheckBoxStringId(), 0);
  EXPECT_EQ(okCancel.Caption(), "Zarmo");
  prompt.Answer(IdOk, true);  // a tick without a check box is never remembered
  EXPECT_EQ(okCancel.DoModal(&prompt), IdOk);
  EXPECT_EQ(ReadWholeFile(dir.file("zarmo.conf")), "");

  CMessageBoxDialog video("v", "c", 0x08000034);
  EXPECT_EQ(Ids(video), (std::vector<int>{IdYes, IdNo, IdNoToAll}));
  EXPECT_EQ(video.DefaultButton(), IdYes);
  EXPECT_EQ(video.CancelButton(), -1);
  EXPECT_EQ(video.Icon(), MessageIcon::Exclamation);
  SetSettingsFile("");
}

TEST(MessageBox, CountdownOnTheSecondButton) {
  CMessageBoxDialog box("t", "c", 0x132);
  box.SetTimeout(10, false);
  ASSERT_EQ(box.DefaultButton(), IdRetry);
  const std::string caption = box.Buttons()[1].caption;
  ASSERT_EQ(caption, "&Retry");
  CCountdown countdown(box.TimeoutSeconds(), box.DisabledUntilTimeout());
  std::vector<std::string> shown = {CMessageBoxDialog::CountdownCaption(caption, 0)};  // plain at first
  int pressedAt = -1;
  for (int second = 1; second <= 10 && pressedAt < 0; ++second) {
    if (countdown.Tick()) pressedAt = second;
    shown.push_back(CMessageBoxDialog::CountdownCaption(caption, countdown.SecondsLeft()));
  }
  EXPECT_EQ(pressedAt, 10);
  EXPECT_EQ(shown[1], "&Retry = 9");
  EXPECT_EQ(shown[9], "&Retry = 1");
  EXPECT_EQ(shown[10], "&Retry");

  CCountdown disabled(3, true);
  EXPECT_FALSE(disabled.ButtonsEnabled());
  EXPECT_FALSE(disabled.Tick());
  EXPECT_FALSE(disabled.Tick());
  EXPECT_FALSE(disabled.Tick());  // the end only enables the buttons
  EXPECT_TRUE(disabled.ButtonsEnabled());
}

TEST(MessageBox, RememberedAnswersAreSharedByTextOrHelpId) {
  TempDir dir;
  SetSettingsFile(dir.file("zarmo.conf"));
  ScriptedPrompt prompt;
  const std::string text = "Please accept the terms.";
  CMessageBoxDialog first(text, "c", Mb::YesNo | Mb::CheckDontDisplay);
  prompt.Answer(IdNo, true);
  EXPECT_EQ(first.DoModal(&prompt), IdNo);
  EXPECT_EQ(GetSettingInt("MessageBoxes", std::to_string(MessageTextChecksum(text)), -1), IdNo);
  // Another box with the same text (and help id 0) returns it without showing.
  CMessageBoxDialog second(text, "other", Mb::YesNoCancel | Mb::CheckDontAsk);
  EXPECT_EQ(second.DoModal(&prompt), IdNo);
  EXPECT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(second.CheckBoxStringId(), 9016);

  // A help id names the value instead; an unticked box remembers nothing.
  CMessageBoxDialog byHelp(text, "c", Mb::YesNo | Mb::CheckDontDisplay | Mb::CheckDontAsk, 4711);
  EXPECT_EQ(byHelp.ValueName(), "4711");
  EXPECT_EQ(byHelp.CheckBoxStringId(), 9015);
  prompt.Answer(IdYes, false);
  EXPECT_EQ(byHelp.DoModal(&prompt), IdYes);
  EXPECT_EQ(GetSettingInt("MessageBoxes", "4711", -1), -1);
  SetSettingsFile("");
}

TEST(MessageBox, ChecksumUsesSignedBytes) {
  EXPECT_EQ(MessageTextChecksum(""), 0);
  EXPECT_EQ(MessageTextChecksum("AB"), 66);
  EXPECT_EQ(MessageTextChecksum(std::string("a\xE9", 2)), -23);  // 0xE9 is -23 as a signed byte
}

TEST(MessageBox, WithoutAFrontEndTheDefaultIsTaken) {
  CMessageBoxDialog box("t", "c", Mb::YesNoCancel | Mb::DefButton2);
  EXPECT_EQ(box.DoModal(nullptr), IdNo);
}

// A job's question shown as a message box: its id, text, caption, style and countdown reach the
// front end, and the answer comes back.
TEST(MessageBox, AJobsQuestionIsShownAsTheProgramsBox) {
  ScriptedPrompt prompt;
  CMessageBoxPrompts boxes(&prompt);
  prompt.Answer(IdIgnore);
  EXPECT_EQ(boxes.Ask({PromptId::FileSystemReadError, "read error", "File System Read Error",
                       Mb::AbortRetryIgnore | Mb::IconExclamation | Mb::DefButton2, 10}),
            IdIgnore);
  ASSERT_EQ(prompt.Count(), 1u);
  const ScriptedPrompt::Shown shown = prompt.Boxes()[0];
  EXPECT_EQ(shown.id, PromptId::FileSystemReadError);
  EXPECT_EQ(shown.text, "read error");
  EXPECT_EQ(shown.caption, "File System Read Error");
  EXPECT_EQ(shown.defaultButton, IdRetry);
  EXPECT_EQ(shown.timeoutSeconds, 10);
  // No caption: the program's title; no countdown: none armed.
  EXPECT_EQ(boxes.Ask({PromptId::Unnamed, "notice", "", Mb::Ok, 0}), IdOk);
  EXPECT_EQ(prompt.Boxes()[1].caption, "Zarmo");
  EXPECT_EQ(prompt.Boxes()[1].timeoutSeconds, 0);
}

TEST(MessageBox, CaptionsAndAccessKeys) {
  EXPECT_EQ(MessageBoxString(9010), "No to a&ll");
  EXPECT_EQ(AccessKey("No to a&ll"), 'l');
  EXPECT_EQ(PlainCaption("No to a&ll"), "No to all");
  EXPECT_EQ(MessageBoxString(9017), "");
}

}  // namespace
