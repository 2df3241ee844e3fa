// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "Verify after copy" is off for a user who never touched it, or forgets the user's choice.
#include "TestFiles.h"
#include "app/Settings.h"

#include <gtest/gtest.h>

TEST(VerifySetting, OnUntilTurnedOffAndKeptInTheSettingsFile) {
  TempDir dir;
  SetSettingsFile(dir.file("zarmo.conf"));
  EXPECT_TRUE(LoadVerifyAfterCopy());
  ASSERT_TRUE(SaveVerifyAfterCopy(false));
  EXPECT_FALSE(LoadVerifyAfterCopy());
  EXPECT_NE(ReadWholeFile(dir.file("zarmo.conf")).find("VerifyAfterCopy=0"), std::string::npos);
  ASSERT_TRUE(SaveVerifyAfterCopy(true));
  EXPECT_TRUE(LoadVerifyAfterCopy());
  SetSettingsFile("");
}
