// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: zarmo-cli list or info misreports a disk's recordings, layout or platform, or exits 0 on an unreadable one.
#include "FixtureDisk.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "planner/RecordingFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

// Checks what the command line reports about a recorder disk against what was really written to
// it. A test builds a fixture disk image in its own temporary folder, runs the built zarmo-cli on
// it through a shell, and compares the exit status and the text or JSON with the values the
// fixture builder returned. Expected texts come from the same formatting functions and layout
// table that are linked into the test, so the test process and the child must agree on the time
// zone. Country and settings folder are pinned too, because both influence which platform is tried
// first.
const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// Shared ground for the tests: images, the settings folder and the run log all live under m_dir,
// so the user's own settings play no part. Images have to be written with Write before Cli is
// pointed at them.
class CliList : public testing::Test {
 protected:
  void SetUp() override {
    // Expected values are formatted in this process by FormatRecordedTime, while the child gets
    // its zone from the command line in Cli. Both must name the same zone, or the recorded times
    // differ by the offset between them.
    setenv("TZ", "Australia/Sydney", 1);
    // localtime_r need not reread TZ by itself, so the new zone is applied explicitly.
    tzset();
  }
  // Runs the CLI with a fixed time zone, country and settings folder of the test's own.
  int Cli(const std::string& args, std::string* out, const std::string& country = "en_GB.UTF-8") {
    // An empty LC_ALL or LC_MESSAGES counts as unset, so LANG alone carries the country. Standard
    // error is merged into the output, which lets tests compare messages exactly; it also means
    // that a JSON test using this helper fails to parse if a successful run prints a notice.
    return RunCommand("TZ=Australia/Sydney LC_ALL= LC_MESSAGES= LANG=" + country +
                          " XDG_CONFIG_HOME=" + m_dir.file("config") + " ZARMO_LOG_DIR=" + m_dir.path() + " " + kCli +
                          " " + args + " 2>&1 </dev/null",
                      out);
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result: a failed write is
  // recorded and the test carries on. The drive object is gone when this returns, before the CLI
  // opens the image.
  FixtureDiskInfo Write(const std::string& name, const FixtureOptions& o) {
    FixtureDiskInfo info;
    CXtvDrive d;
    std::string error;
    EXPECT_TRUE(d.CreateImageFile(m_dir.file(name)));
    EXPECT_TRUE(WriteFixtureDisk(d, o, &error, &info)) << error;
    return info;
  }
  TempDir m_dir;
  RunLogCapture m_log;
};

// gmtime_r ignores TZ, so the Sydney zone set in SetUp does not shift this text, unlike the local
// time in "recorded".
std::string IsoUtc(time_t t) {
  struct tm utc {};
  gmtime_r(&t, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The recordings the planner lists, as the JSON must show them, oldest first.
nlohmann::json Expected(const FixtureDiskInfo& info) {
  // Holds pointers into info.recordings, so info must stay alive and unchanged while the list is
  // in use.
  std::vector<const FixtureRecording*> listed;
  for (const FixtureRecording& r : info.recordings)
    if (r.inPlanner) listed.push_back(&r);
  // A stable sort keeps recordings with equal times in the order the fixture wrote them, which
  // makes the expected array definite even with ties.
  std::stable_sort(listed.begin(), listed.end(),
                   [](auto* a, auto* b) { return a->planner.recorded < b->planner.recorded; });
  const XtvLayout& row = *info.layout;
  nlohmann::json out = nlohmann::json::array();
  for (const FixtureRecording* r : listed) {
    const fixture::PlannerRecording& p = r->planner;
    // A tag of -1 in the layout row means it has no such field: the duration then becomes an empty
    // text and 0 seconds, and the type becomes "User". Otherwise milliseconds are cut to whole
    // seconds, so 2940000 gives 2940. Video bytes are clusters times sectors per cluster times
    // 512: two clusters of 3008 sectors give 3080192.
    out.push_back({{"directory", r->directory},
                   {"recorded", FormatRecordedTime(p.recorded)},
                   {"duration", row.fields[DurationSlot].tag == -1 ? "" : FormatDuration(p.durationMs)},
                   {"size_mb", FormatSizeText(p.sizeKb)},
                   {"type", row.fields[TypeSlot].tag == -1 ? "User" : TypeCategoryName(row, p.type)},
                   {"channel", p.channel},
                   {"title", p.title},
                   {"description", p.description},
                   {"video_clusters", r->videoClusters.size()},
                   {"identifier", static_cast<int32_t>(p.id)},
                   {"recorded_utc", IsoUtc(p.recorded)},
                   {"duration_seconds", row.fields[DurationSlot].tag == -1 ? 0 : p.durationMs / 1000},
                   {"video_bytes", r->videoClusters.size() * row.VideoClusterSectors * 512ull}});
  }
  return out;
}

TEST_F(CliList, JsonShowsEveryRecordingWithItsPlannerValuesOldestFirst) {
  struct Case {
    int row;
    bool big;
    fixture::DbFormat format;
    bool faults;
  };
  // The cases mix layout rows, both byte orders and both planner formats. The number is an index
  // into kXtvLayouts, not a platform number.
  const Case cases[] = {{0, true, fixture::DbFormat::V2, false}, {3, false, fixture::DbFormat::V3, true},
                        {7, true, fixture::DbFormat::V3, false}, {8, false, fixture::DbFormat::V2, false},
                        {13, true, fixture::DbFormat::V2, true}, {6, false, fixture::DbFormat::V2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kXtvLayouts[c.row].name);
    FixtureOptions o;
    o.layoutRow = c.row;
    o.bigEndian = c.big;
    o.plannerFormat = c.format;
    o.recordings = 7;
    o.clustersPerRecording = 2;
    // The damage is switched on together, and all seven recordings must still be listed.
    if (c.faults) o.missingDirectory = o.zeroIdentifier = o.skipRecord = o.duplicateRecord = o.deletedStream = true;
    std::string name = "d" + std::to_string(c.row) + ".xtv", out;
    FixtureDiskInfo info = Write(name, o);
    // Row and platform numbers differ, for instance row 13 is platform 6 and row 7 is platform 1,
    // so the option is taken from the row. Giving it also avoids the search over platforms, which
    // could find more than one match.
    const std::string platform = std::to_string(kXtvLayouts[c.row].PlatformType);
    ASSERT_EQ(Cli("list " + m_dir.file(name) + " --json --platform " + platform, &out), 0) << out;
    nlohmann::json j = nlohmann::json::parse(out);
    EXPECT_EQ(j["layout"], kXtvLayouts[c.row].name);
    EXPECT_EQ(j["platform_type"], kXtvLayouts[c.row].PlatformType);
    EXPECT_EQ(j["byte_order"], c.big ? "big" : "little");
    // JSON equality covers the order of the array and the exact set of keys in an object. A key
    // added to the CLI's recordings must therefore be added to Expected as well.
    EXPECT_EQ(j["recordings"], Expected(info));
    // Guards the comparison above, which would also hold if both lists were short or empty.
    EXPECT_EQ(j["recordings"].size(), 7u);
  }
}

TEST_F(CliList, TableListsTheRecordingsByRecordedTime) {
  FixtureDiskInfo info = Write("s.xtv", FixtureOptions());
  std::string out;
  ASSERT_EQ(Cli("list " + m_dir.file("s.xtv"), &out), 0) << out;
  // rfind with position 0 tests only the start of the text, so nothing may be printed before the
  // layout line. The default fixture is a UK disk and the default country is Britain, hence the
  // platform's plain name in the brackets.
  EXPECT_EQ(out.rfind("Layout: UK Sky+ EPG 5.07.u (platform 0, UK - Sky+/Sky+HD)\nBox data: big-endian\n\n", 0), 0u)
      << out;
  // Oldest first: each title's line comes after the one of the recording before it in time.
  std::vector<const FixtureRecording*> byTime;
  for (const FixtureRecording& r : info.recordings) byTime.push_back(&r);
  std::sort(byTime.begin(), byTime.end(), [](auto* a, auto* b) { return a->planner.recorded < b->planner.recorded; });
  size_t at = 0;
  for (const FixtureRecording* r : byTime) {
    // The search starts where the previous recording's line ended, so a row that stands too early
    // in the table is not found.
    size_t line = out.find(FormatRecordedTime(r->planner.recorded) + "  " + r->directory, at);
    ASSERT_NE(line, std::string::npos) << r->directory << "\n" << out;
    size_t end = out.find('\n', line);
    std::string text = out.substr(line, end - line);
    EXPECT_NE(text.find(r->planner.channel), std::string::npos) << text;
    EXPECT_NE(text.find(r->planner.title), std::string::npos) << text;
    EXPECT_NE(text.find(FormatSizeText(r->planner.sizeKb)), std::string::npos) << text;
    at = end;
  }
  EXPECT_NE(out.find("6 recordings"), std::string::npos);
  // Each heading stands over its column: where its values start (Size MB: where they end).
  const size_t head = out.find("Recorded ");
  ASSERT_NE(head, std::string::npos) << out;
  const std::string heading = out.substr(head, out.find('\n', head) - head);
  const size_t row = out.find('\n', head) + 1;
  const std::string first = out.substr(row, out.find('\n', row) - row);
  const FixtureRecording& oldest = *byTime.front();
  const std::string size = FormatSizeText(oldest.planner.sizeKb);
  // Positions are byte offsets in the first row. Duration starts 10 after the directory: eight
  // characters and two spaces. Type starts two spaces after the end of the size. The title is
  // searched from the right, so the same text earlier in the row does not count.
  struct Column {
    const char* heading;
    size_t at;  // in the first row
  } columns[] = {
      {"Dir", first.find(oldest.directory)},
      {"Duration", first.find(oldest.directory) + 10},
      {"Type", first.find(size) + size.size() + 2},
      {"Channel", first.find(oldest.planner.channel)},
      {"Title", first.rfind(oldest.planner.title)},
  };
  for (const Column& c : columns) EXPECT_EQ(heading.find(c.heading), c.at) << c.heading << "\n" << heading << "\n" << first;
  // Size is right-aligned, so the ends are compared; 7 is the length of "Size MB".
  EXPECT_EQ(heading.find("Size MB") + 7, first.find(size) + size.size()) << heading << "\n" << first;
}

TEST_F(CliList, DisksWithoutReadableRecordingsExitOneWithTheirMessage) {
  FixtureOptions fsn;
  fsn.fsnData = true;
  Write("fsn.xtv", fsn);
  FixtureOptions us;
  us.layoutRow = 13;
  Write("us.xtv", us);
  std::string out;
  // Failures that get as far as the disk end with this line, so it is part of the exact texts
  // below.
  const std::string log = "The run log is " + m_dir.file("Zarmo.log") + "\n";
  EXPECT_EQ(Cli("list " + m_dir.file("fsn.xtv"), &out), 1);
  EXPECT_EQ(out,
            "Sorry, but this version of Zarmo is not compatible with the new 'Darwin' EPG on HD boxes.\n\n"
            "Please check back regularly at the Zarmo website for a compatible version.\n" +
                log);
  // A planner of another platform: no layout row of the given platform matches, and the remedy
  // is the option, not a window control.
  EXPECT_EQ(Cli("list " + m_dir.file("us.xtv") + " --platform 0", &out), 1);
  EXPECT_EQ(out,
            "Not a valid XTV file system for UK - Sky+/Sky+HD!\n\nNo layout of platform 0 matches its planner: check "
            "the platform given with --platform (0 to 7, see 'zarmo-cli --help').\n\nIf you are still having "
            "problems, please contact us for support.\n" +
                log);
  // A fresh image without a volume fails at an earlier stage than a planner that does not match,
  // and its message says so.
  ASSERT_EQ(Cli("image-create " + m_dir.file("empty.xtv"), &out), 0) << out;
  EXPECT_EQ(Cli("list " + m_dir.file("empty.xtv") + " --platform 7", &out), 1);
  EXPECT_EQ(out.rfind("Not a valid XTV file system for !\n\nThe disk holds no XTVFS volume", 0), 0u) << out;
  // Usage errors exit 2, apart from the 1 of an unreadable disk, so scripts can tell them apart.
  // The valid platforms are 0 to 7, which makes 8 the first one refused.
  for (const char* bad : {"--platform 8", "--platform", "--platform x", "--bogus"})
    EXPECT_EQ(Cli("list " + m_dir.file("us.xtv") + " " + bad, &out), 2) << bad;
  EXPECT_EQ(Cli("list", &out), 2);
  EXPECT_EQ(Cli("list --help", &out), 0);
  EXPECT_NE(out.find("--platform N"), std::string::npos);
}

TEST_F(CliList, WithoutTheOptionEveryPlatformIsTriedAndTheOneFoundIsNamed) {
  FixtureOptions us;
  us.layoutRow = 13;
  Write("us.xtv", us);
  Write("uk.xtv", FixtureOptions());
  // This phrase replaces the platform's name in the brackets when the search found it. The checks
  // below use that difference to tell whether a search took place.
  const std::string found = "found by trying every platform; use --platform to choose";
  std::string out;
  // A UK disk on a US system, and a US disk on a UK one.
  EXPECT_EQ(Cli("list " + m_dir.file("uk.xtv"), &out, "en_US.UTF-8"), 0) << out;
  EXPECT_EQ(out.rfind("Layout: UK Sky+ EPG 5.07.u (platform 0, " + found + ")\n", 0), 0u) << out;
  EXPECT_EQ(Cli("list " + m_dir.file("us.xtv"), &out, "en_GB.UTF-8"), 0) << out;
  EXPECT_EQ(out.rfind("Layout: USA DirecTV (platform 6, " + found + ")\n", 0), 0u) << out;
  // The country's platform matching needs no search.
  EXPECT_EQ(Cli("list " + m_dir.file("us.xtv"), &out, "en_US.UTF-8"), 0) << out;
  EXPECT_NE(out.find("Layout: USA DirecTV (platform 6, USA - DirecTV)"), std::string::npos) << out;
  // JSON says it too, and keeps standard output JSON.
  EXPECT_EQ(RunCommand("(LANG=en_US.UTF-8 LC_ALL= XDG_CONFIG_HOME=" + m_dir.file("config") + " ZARMO_LOG_DIR=" +
                           m_dir.path() + " " + kCli + " list --json " + m_dir.file("uk.xtv") + " 2>/dev/null)",
                       &out),
            0);
  // Standard error was dropped rather than merged, so parsing succeeds only if standard output is
  // JSON and nothing else.
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["platform_type"], 0);
  EXPECT_EQ(j["platform_found_by_search"], true);
  // --platform means exactly that platform.
  EXPECT_EQ(Cli("list " + m_dir.file("uk.xtv") + " -p 6", &out, "en_US.UTF-8"), 1);
  EXPECT_EQ(Cli("list " + m_dir.file("uk.xtv") + " -p 0", &out, "en_US.UTF-8"), 0);
  EXPECT_FALSE(std::ifstream(m_dir.file("config/zarmo/zarmo.conf")).good()) << "the search saved something";
  // A saved setting is tried first; one out of range falls back to the country; nothing is written.
  ASSERT_EQ(RunCommand("mkdir -p " + m_dir.file("config/zarmo")), 0);
  // 15 is the length of the line with its newline. The later line with 9 has the same length and
  // so replaces this one completely.
  ASSERT_TRUE(WriteFileBytes(m_dir.file("config/zarmo/zarmo.conf"), 0, "PlatformType=6\n", 15));
  // Britain alone would lead to a search, as shown above. The plain platform name in the output
  // proves that the saved 6 was tried first.
  EXPECT_EQ(Cli("list " + m_dir.file("us.xtv"), &out, "en_GB.UTF-8"), 0) << out;
  EXPECT_NE(out.find("Layout: USA DirecTV (platform 6, USA - DirecTV)"), std::string::npos) << out;
  ASSERT_TRUE(WriteFileBytes(m_dir.file("config/zarmo/zarmo.conf"), 0, "PlatformType=9\n", 15));
  EXPECT_EQ(Cli("list " + m_dir.file("us.xtv"), &out, "en_US.UTF-8"), 0);
  EXPECT_NE(out.find("Layout: USA DirecTV (platform 6, USA - DirecTV)"), std::string::npos) << out;
  // The out-of-range value is still there, so the CLI neither corrected the setting nor saved the
  // platform it used.
  EXPECT_EQ(ReadWholeFile(m_dir.file("config/zarmo/zarmo.conf")), "PlatformType=9\n");
}

TEST_F(CliList, MatchesThatDisagreeOnTheDiskLayoutAreRefusedWithTheCandidates) {
  // A Foxtel IQ1 planner also fits the rows of IQ2 and NZ MySky HD, whose file areas differ.
  FixtureOptions iq1;
  iq1.layoutRow = 6;
  Write("iq1.xtv", iq1);
  std::string out;
  // Britain's platform does not match this planner, so the search runs and meets three candidates.
  // Choosing one could place the video area wrongly, so the command exits 1 and lists them.
  EXPECT_EQ(Cli("list " + m_dir.file("iq1.xtv"), &out, "en_GB.UTF-8"), 1);
  EXPECT_EQ(out.rfind("The planner matches layouts of several platforms that need different disk layouts, so none "
                      "was chosen:\n"
                      "  --platform 1  Australia Foxtel IQ2\n"
                      "  --platform 5  NZ MySky HD\n"
                      "  --platform 7  Australia Foxtel IQ1\n"
                      "Give the box's platform with --platform N.\n",
                      0),
            0u)
      << out;
  EXPECT_EQ(Cli("list " + m_dir.file("iq1.xtv") + " --platform 7", &out, "en_GB.UTF-8"), 0) << out;
  EXPECT_NE(out.find("Layout: Australia Foxtel IQ1 (platform 7)"), std::string::npos) << out;
}

// The keys added to the JSON, checked against values written by the fixture builder.
TEST_F(CliList, JsonHasTheTimesAndSizesAsNumbers) {
  FixtureOptions o;
  o.clustersPerRecording = 3;
  FixtureDiskInfo info = Write("s.xtv", o);
  std::string out;
  // Runs the command directly instead of through Cli, to keep standard error out of the JSON. The
  // country is not set here, but -p 0 makes it irrelevant.
  ASSERT_EQ(RunCommand("(TZ=Australia/Sydney ZARMO_LOG_DIR=" + m_dir.path() + " " + kCli + " list -j -p 0 " +
                           m_dir.file("s.xtv") + " 2>/dev/null)",
                       &out),
            0);
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["disk"], m_dir.file("s.xtv"));
  EXPECT_EQ(j["recordings_count"], 6);
  // Six recordings of three clusters, 3008 sectors each: 27721728 bytes.
  EXPECT_EQ(j["video_bytes_total"], 6 * 3 * 3008 * 512);
  // The sample's Doctor Who: 2009/03/14 20:00 UTC, 49 minutes; local time in the text as before.
  nlohmann::json who;
  for (const auto& r : j["recordings"])
    if (r["directory"] == "10001111") who = r;
  // If the directory is not listed, who stays null and the test stops here with the whole output.
  ASSERT_TRUE(who.is_object()) << out;
  EXPECT_EQ(who["recorded_utc"], "2009-03-14T20:00:00Z");
  // Sydney is on daylight saving time in mid-March, 11 hours ahead of UTC, so 20:00 becomes 07:00
  // on the next day.
  EXPECT_EQ(who["recorded"], "2009/03/15 07:00");
  EXPECT_EQ(who["duration_seconds"], 49 * 60);
  EXPECT_EQ(who["video_bytes"], 3 * 3008 * 512);
  EXPECT_EQ(info.recordings.size(), 6u);
}

TEST_F(CliList, InfoReportsTheLayoutValuesOfTheMatchedRow) {
  // Foxtel IQ2's file area base moves the video region: info must show the row's values.
  FixtureOptions o;
  o.layoutRow = 7;
  o.bigEndian = false;
  Write("iq2.xtv", o);
  CXtvDrive d;
  ASSERT_TRUE(d.OpenDiskFile(m_dir.file("iq2.xtv")));
  ASSERT_EQ(d.ProbeDrive(false), 1);
  // Taken before the planner is read, because ReadPlannerRecordings changes d.volume to the values
  // of the matched row.
  const uint32_t probedVideo = d.volume.lbaVideo;
  CDriveVolume volume(d);
  ASSERT_EQ(ReadPlannerRecordings(volume, 1, nullptr), 1);
  // If the two values were equal, the checks below could not tell the row's layout from the
  // probe's.
  ASSERT_NE(d.volume.lbaVideo, probedVideo);
  std::string out;
  ASSERT_EQ(Cli("info " + m_dir.file("iq2.xtv") + " --json --platform 1", &out), 0) << out;
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["layout"], "Australia Foxtel IQ2");
  EXPECT_EQ(j["byte_order"], "little");
  // The expected numbers come from the library reading the same image in this process, so the test
  // needs no fixed sector numbers.
  EXPECT_EQ(j["lba_video"], d.volume.lbaVideo);
  EXPECT_EQ(j["video_end"], d.volume.videoEnd);
  EXPECT_EQ(j["vfat_clusters"], d.volume.vfatClusters);
  EXPECT_EQ(j["probe"], 1);
  // Without a matching row the probe's values stay and the layout is null; still a valid volume.
  ASSERT_EQ(Cli("info " + m_dir.file("iq2.xtv") + " --json --platform 0", &out), 0) << out;
  j = nlohmann::json::parse(out);
  EXPECT_TRUE(j["layout"].is_null());
  EXPECT_TRUE(j["byte_order"].is_null());
  EXPECT_EQ(j["lba_video"], probedVideo);
  ASSERT_EQ(Cli("info " + m_dir.file("iq2.xtv") + " --platform 1", &out), 0);
  EXPECT_NE(out.find("Layout:          Australia Foxtel IQ2 (platform 1, Australia - Foxtel IQ2)\nByte order:      little\n"),
            std::string::npos)
      << out;
}

}  // namespace
