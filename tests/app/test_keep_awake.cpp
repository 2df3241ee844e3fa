// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the sleep inhibitor is asked for with the wrong arguments, outlives its owner, or a machine
// without logind stops or stalls the job instead of going on.
#include "FakeLogind.h"
#include "LogCapture.h"
#include "app/KeepAwake.h"

#include <gtest/gtest.h>

TEST(KeepAwake, HoldsLogindsBlockInhibitorForItsLifeAndReleasesItEarlyOnRequest) {
  CPrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << bus.error();
  CSystemBusOverride system(bus.address());
  CFakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ok()) << logind.error();
  LogCapture log;
  {
    CKeepAwake awake;
    EXPECT_TRUE(awake.Held());
    EXPECT_EQ(logind.HeldCount(), 1);
  }
  EXPECT_TRUE(logind.WaitAllReleased());
  {
    CKeepAwake awake("Converting a recorder disk");
    ASSERT_TRUE(awake.Held());
    awake.Release();
    EXPECT_FALSE(awake.Held());
    EXPECT_TRUE(logind.WaitAllReleased());
  }
  std::vector<CFakeLogind::Request> requests = logind.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].what, "sleep:idle:handle-lid-switch");
  EXPECT_EQ(requests[0].who, "Zarmo");
  EXPECT_EQ(requests[0].why, "Copying a recorder disk");
  EXPECT_EQ(requests[0].mode, "block");
  EXPECT_EQ(requests[1].why, "Converting a recorder disk");
  EXPECT_FALSE(log.Has("Cannot keep the system awake"));
}

TEST(KeepAwake, WithoutLogindTheReasonIsLoggedAndNothingIsHeld) {
  CPrivateBus bus;  // a bus on which nobody owns org.freedesktop.login1
  struct Case {
    const char* name;
    std::string address;
  } cases[] = {{"no system bus", "unix:path=/nonexistent/zarmo-test-bus"},
               {"bus without logind", bus.ok() ? bus.address() : ""}};
  for (const Case& c : cases) {
    if (c.address.empty()) continue;
    SCOPED_TRACE(c.name);
    CSystemBusOverride system(c.address);
    LogCapture log;
    CKeepAwake awake;
    EXPECT_FALSE(awake.Held());
    EXPECT_TRUE(log.Has("Cannot keep the system awake during the job: ")) << log.Text();
  }
}
