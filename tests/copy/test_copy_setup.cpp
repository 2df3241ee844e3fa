// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the size and space checks let a copy start that cannot hold the marked recordings or the
// files, size an image wrongly, or skip a warning the user must see before the disk is written.
#include <gtest/gtest.h>

#include "ScriptedPrompt.h"
#include "VolumeTestUtil.h"
#include "copy/CopySetup.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

constexpr uint32_t G = kSectorsPerGb;
const char kDriveSpace[] = "Insufficient space on destination drive.";
const char kImageSpace[] = "Insufficient disk space for image file.  Omit some recordings or select a different drive.";

// A source without I/O: partition, layout, marked video clusters, and FFAT entries in use.
struct Source {
  CXtvDrive drive;
  Source(uint32_t partitionEnd, uint64_t marked, const XtvLayout* layout = &kXtvLayouts[0], uint32_t filesInUse = 0) {
    drive.volume.partitionStart = 63;
    drive.volume.partitionEnd = partitionEnd;
    drive.planner.layout = layout;
    drive.volume.vfatReserve = 1;
    drive.volume.ffatClusters = 16384;
    drive.volume.ffatImage.assign(16386, 0);
    drive.volume.ffatImage[2] = CXtvDrive::kChainEnd;  // the reserve stays out of the count
    for (uint32_t i = 0; i < filesInUse; ++i) drive.volume.ffatImage[3 + i] = CXtvDrive::kChainEnd;
    while (marked > 0) {
      RecordingEntry& e = drive.planner.recordings.Append();
      e.directory = "REC" + std::to_string(drive.planner.recordings.Size());
      e.videoClusterCount = static_cast<uint32_t>(std::min<uint64_t>(marked, 0xFFFFFFFF));
      marked -= e.videoClusterCount;
    }
  }
};

struct Disk {
  CXtvDrive drive;
  explicit Disk(uint32_t sectors) {
    drive.driveNumber = 3;
    drive.volume.diskSize = sectors;
  }
};

struct Image {
  CXtvDrive drive;
  Image() { drive.driveNumber = -1; }
};

uint32_t Cylinders(uint32_t end, uint32_t start = 63) {
  return start + (end - start) / kCylinderSectors * kCylinderSectors;
}

// The image size exactly as first estimated and grown by whole cylinders until the VFAT holds the video.
uint32_t VideoOnlyImageSize(const CXtvDrive& source) {
  const uint64_t need = source.planner.recordings.KeptVideoClusters({}) + 2;
  CXtvDrive d;
  d.driveNumber = -1;
  d.planner.layout = source.planner.layout;
  d.volume.partitionStart = source.volume.partitionStart;
  uint32_t size = source.planner.layout->FileAreaBaseSectors + ((source.planner.layout->VideoClusterSectors * need) / 98) * 100;
  if (size < 65536) size = 65536;
  do {
    size += kCylinderSectors;
    d.volume.partitionEnd = d.volume.diskSize = size;
    d.BuildBootRecord();
  } while (d.volume.vfatClusters < need);
  return size;
}

std::vector<std::string> Texts(const ScriptedPrompt& prompt) {
  std::vector<std::string> out;
  for (const ScriptedPrompt::Shown& b : prompt.Boxes()) out.push_back(b.text.substr(0, 30));
  return out;
}

TEST(CopySetup, SizeRangesAndThePartitionEndForAGivenSize) {
  Source src(63 + 320 * G, 10);
  Disk disk(500 * G + 12345);
  CCopySetup setup(src.drive, disk.drive);
  setup.UpdateSizeControls();
  EXPECT_EQ(setup.SizeLow(), 20u);
  EXPECT_EQ(setup.SizeHigh(), 500u);
  EXPECT_EQ(disk.drive.volume.partitionEnd, Cylinders(500 * G + 12345));  // the top of the range is the whole disk
  EXPECT_EQ(setup.StatusText(), "Click 'Start Copy' to begin...");
  ASSERT_TRUE(setup.SetSizeGb(320));  // the source's own size: exactly its end
  EXPECT_EQ(disk.drive.volume.partitionEnd, Cylinders(src.drive.volume.partitionEnd));
  ASSERT_TRUE(setup.SetSizeGb(20));
  EXPECT_EQ(disk.drive.volume.partitionEnd, Cylinders(21 * G));
  EXPECT_EQ(disk.drive.volume.partitionStart, 63u);
  EXPECT_EQ(disk.drive.planner.layout, src.drive.planner.layout);
}

TEST(CopySetup, WarningsBeforeTheStart) {
  struct Case {
    uint32_t sourceGb, diskSectors, sizeGb;
    std::vector<std::string> boxes;  // the first 30 characters of each box, in order
  } cases[] = {
      {298, 500 * G, 280, {"WARNING: Partition sizes over ", "You are about to begin copying"}},
      {320, 500 * G, 500, {"You are about to begin copying"}},
      {320, 800 * G, 751, {"WARNING: Partition sizes over ", "You are about to begin copying"}},
      {320, 2930277168u, 1500, {"WARNING: Partition sizes over ", "You are about to begin copying"}},
      {320,
       2930277169u,
       1500,
       {"WARNING: Partition sizes over ", "WARNING: Non-Standard disk siz", "You are about to begin copying"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceGb) + " GB onto " + std::to_string(c.diskSectors) + " at " +
                 std::to_string(c.sizeGb));
    ScriptedPrompt prompt;
    for (int i = 0; i < 3; ++i) prompt.Answer(i + 1 == int(c.boxes.size()) ? IdOk : IdYes);
    Source src(63 + c.sourceGb * G + 1000, 10);
    Disk disk(c.diskSectors);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    ASSERT_TRUE(setup.SetSizeGb(c.sizeGb));
    EXPECT_TRUE(setup.ConfirmStart(0, prompt.Job().Prompts()));
    EXPECT_EQ(Texts(prompt), c.boxes);
    for (const ScriptedPrompt::Shown& b : prompt.Boxes())
      EXPECT_EQ(b.defaultButton, b.text[0] == 'Y' ? IdCancel : IdNo);
  }
  // Anything but Yes stops at the first warning.
  ScriptedPrompt prompt;
  prompt.Answer(IdNo);
  Source src(63 + 298 * G, 10);
  Disk disk(500 * G);
  CCopySetup setup(src.drive, disk.drive);
  setup.UpdateSizeControls();
  setup.SetSizeGb(280);
  EXPECT_FALSE(setup.ConfirmStart(0, prompt.Job().Prompts()));
  EXPECT_EQ(prompt.Count(), 1u);
}

TEST(CopySetup, PlatformSwitchKeepsTheClusterSizeAndChecksTheSpaceAgain) {
  {
    // DirecTV rows have other video clusters: the destination keeps the source's row.
    ScriptedPrompt prompt;
    prompt.Answer(IdYes);
    prompt.Answer(IdOk);
    Source src(63 + 100 * G, 10);
    Disk disk(200 * G);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    EXPECT_TRUE(setup.ConfirmStart(6, prompt.Job().Prompts()));
    EXPECT_EQ(disk.drive.planner.layout, &kXtvLayouts[0]);
    ASSERT_EQ(prompt.Count(), 2u);
    EXPECT_NE(prompt.Boxes()[0].text.find("Source Platform: UK - Sky+/Sky+HD\nDestination Platform: USA - DirecTV"),
              std::string::npos);
  }
  {
    // Foxtel IQ2's row takes a 5 GB file area: a disk that held the video at the UK row no longer does.
    ScriptedPrompt prompt;
    prompt.Answer(IdYes);
    Disk probe(21 * G);
    probe.drive.planner.layout = &kXtvLayouts[0];
    probe.drive.volume.partitionStart = 63;
    probe.drive.volume.partitionEnd = Cylinders(21 * G);
    probe.drive.BuildBootRecord();
    Source src(63 + 100 * G, probe.drive.volume.vfatClusters - 2);
    Disk disk(21 * G);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    ASSERT_EQ(setup.StartState(), 1) << setup.StatusText();
    EXPECT_FALSE(setup.ConfirmStart(1, prompt.Job().Prompts()));
    EXPECT_EQ(disk.drive.planner.layout->PlatformType, 1u);
    EXPECT_EQ(setup.StatusText(), kDriveSpace);
    EXPECT_EQ(prompt.Count(), 1u);  // no confirmation after the failed check
  }
}

// The space checks with the values that wrap or use the wrong layout when taken literally.
TEST(CopySetup, SpaceChecksHoldTheVideoAndTheFiles) {
  {
    // An 80 GB source at its own size on a 2 TB disk leaves no room for video at all.
    Source src(63 + 80 * G + 5000, 100);
    Disk disk(3907029168u);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    EXPECT_FALSE(setup.SetSizeGb(80));
    EXPECT_LT(disk.drive.volume.vfatClusters, 102u);
    EXPECT_EQ(setup.StatusText(), kDriveSpace);
  }
  {
    // A DirecTV source is measured with its own 4224-sector clusters, not the first row's.
    CXtvDrive at3008, at4224;
    for (auto [d, row] : {std::pair{&at3008, &kXtvLayouts[0]}, std::pair{&at4224, &kXtvLayouts[13]}}) {
      d->planner.layout = row;
      d->volume.partitionStart = 63;
      d->volume.partitionEnd = d->volume.diskSize = Cylinders(21 * G);
      d->BuildBootRecord();
    }
    ASSERT_EQ(kXtvLayouts[13].VideoClusterSectors, 4224u);
    ASSERT_GT(at3008.volume.vfatClusters, at4224.volume.vfatClusters + 1);
    Source src(63 + 100 * G, at4224.volume.vfatClusters - 1, &kXtvLayouts[13]);
    Disk disk(21 * G);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    EXPECT_FALSE(setup.SetSizeGb(21));
    EXPECT_EQ(setup.StatusText(), kDriveSpace);
  }
  {
    // The source's files must fit before the video start.
    Disk probe(21 * G);
    probe.drive.volume.partitionStart = 63;
    probe.drive.volume.partitionEnd = Cylinders(21 * G);
    probe.drive.BuildBootRecord();
    const uint32_t fileArea = (probe.drive.volume.lbaVideo - probe.drive.volume.lbaData) / 64 - probe.drive.volume.vfatReserve;
    ASSERT_LT(fileArea, 16000u);
    for (uint32_t extra : {0u, 1u}) {
      Source src(63 + 100 * G, 10, &kXtvLayouts[0], fileArea + extra);
      Disk disk(21 * G);
      CCopySetup setup(src.drive, disk.drive);
      setup.UpdateSizeControls();
      EXPECT_EQ(setup.SetSizeGb(21), extra == 0) << extra;
    }
  }
}

// The figures a refusal names: the smallest size that holds what is kept, and the bytes it needs
// against the bytes there are, also when even the whole disk is too small.
TEST(CopySetup, TheSmallestSizeThatHoldsTheCopyAndWhatItNeeds) {
  Disk probe(31 * G);
  probe.drive.planner.layout = &kXtvLayouts[0];
  probe.drive.volume.partitionStart = 63;
  probe.drive.volume.partitionEnd = Cylinders(31 * G);
  probe.drive.BuildBootRecord();
  const uint64_t marked = probe.drive.volume.vfatClusters - 2;  // just what a 31 GB partition holds
  {
    Source src(63 + 100 * G, marked);
    Disk disk(42 * G);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    ASSERT_EQ(setup.StartState(), 1);
    const int64_t smallest = setup.SmallestHoldingGb();
    ASSERT_GT(smallest, 20);
    ASSERT_LT(smallest, 42);
    EXPECT_EQ(setup.SizeGb(), 42u);  // the search leaves the chosen size as it was
    EXPECT_EQ(disk.drive.volume.partitionEnd, Cylinders(42 * G));
    EXPECT_TRUE(setup.SetSizeGb(static_cast<uint32_t>(smallest)));
    EXPECT_FALSE(setup.SetSizeGb(static_cast<uint32_t>(smallest - 1)));
    EXPECT_EQ(setup.StatusText(), kDriveSpace);
    EXPECT_EQ(setup.AvailableBytes(), uint64_t(disk.drive.volume.partitionEnd - 63) * 512);
    EXPECT_GT(setup.NeededBytes(), setup.AvailableBytes());
    // Needed is the smallest whole number of cylinders that holds the copy.
    for (uint64_t sectors : {setup.NeededBytes() / 512, setup.NeededBytes() / 512 - kCylinderSectors}) {
      CXtvDrive d;
      d.driveNumber = 3;
      d.planner.layout = &kXtvLayouts[0];
      d.volume.partitionStart = 63;
      d.volume.partitionEnd = static_cast<uint32_t>(63 + sectors);
      d.volume.diskSize = 42 * G;
      d.BuildBootRecord();
      EXPECT_EQ(DestinationHolds(src.drive, d), sectors == setup.NeededBytes() / 512) << sectors;
    }
  }
  {
    Source src(63 + 100 * G, marked);
    Disk disk(25 * G);
    CCopySetup setup(src.drive, disk.drive);
    setup.UpdateSizeControls();
    EXPECT_EQ(setup.StartState(), 0);
    EXPECT_EQ(setup.SmallestHoldingGb(), -1);
    EXPECT_GT(setup.NeededBytes(), 30 * 1000000000ull);
    EXPECT_EQ(setup.AvailableBytes(), uint64_t(Cylinders(25 * G) - 63) * 512);
    EXPECT_EQ(disk.drive.volume.diskSize, 25 * G);  // the search past the disk's end leaves its size alone
  }
}

TEST(CopySetup, ImageSizeGrowsOnlyWhereTheFilesNeedIt) {
  struct Case {
    uint64_t marked;
    uint32_t filesInUse;
    bool grows;
  } cases[] = {{2, 10, false}, {2, 60, true}, {2, 400, true}, {400, 60, false}, {400, 3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.marked) + " clusters, " + std::to_string(c.filesInUse) + " file clusters");
    Source src(63 + 100 * G, c.marked, &kXtvLayouts[0], c.filesInUse);
    Image image;
    const uint32_t size = ComputeImageSize(src.drive, image.drive);
    const uint32_t literal = VideoOnlyImageSize(src.drive);
    EXPECT_EQ(size > literal, c.grows) << size << " " << literal;
    EXPECT_TRUE(DestinationHolds(src.drive, image.drive));
    EXPECT_EQ(image.drive.volume.partitionEnd, size);
    if (c.grows) {
      // The smallest whole number of cylinders more that holds the files.
      EXPECT_EQ((size - literal) % kCylinderSectors, 0u);
      image.drive.volume.partitionEnd = image.drive.volume.diskSize = size - kCylinderSectors;
      image.drive.BuildBootRecord();
      EXPECT_FALSE(DestinationHolds(src.drive, image.drive));
    }
  }
  // Exact sizes: two one-cluster recordings with few files keep the estimate, with many they grow.
  Source few(63 + 100 * G, 2, &kXtvLayouts[0], 10), many(63 + 100 * G, 2, &kXtvLayouts[0], 400);
  Image a, b;
  EXPECT_EQ(ComputeImageSize(few.drive, a.drive), 80656u);
  EXPECT_EQ(VideoOnlyImageSize(many.drive), 80656u);
  EXPECT_EQ(ComputeImageSize(many.drive, b.drive), 80656u + 81 * 15120u);
}

TEST(CopySetup, NoImageSizeHoldsAVideoPast32Bits) {
  Source src(63 + 100 * G, 0xFFFFFFF0ull);
  Image image;
  EXPECT_EQ(ComputeImageSize(src.drive, image.drive), 0u);
  CCopySetup setup(src.drive, image.drive, "/tmp/x.xtv");
  setup.UpdateSizeControls();
  EXPECT_EQ(setup.StartState(), 0);
  EXPECT_EQ(setup.StatusText(), kImageSpace);
}

TEST(CopySetup, ImageFreeSpaceIsComparedInFull) {
  RunLogCapture log;
  struct Case {
    uint64_t available;
    bool passes;
  } cases[] = {{(1ull << 41) + 512, true}, {1ull << 41, true}, {80656ull * 512, true}, {80655ull * 512, false}};
  for (const Case& c : cases) {
    Source src(63 + 100 * G, 2);
    Image image;
    CCopySetup setup(src.drive, image.drive, "/some/folder/backup.xtv");
    std::string asked;
    setup.SetFreeSpaceQuery([&](const std::string& folder, uint64_t& a, uint64_t& t, uint64_t& f, int&) {
      asked = folder;
      a = c.available;
      t = f = c.available;
      return true;
    });
    setup.UpdateSizeControls();
    EXPECT_EQ(image.drive.volume.partitionEnd, 80656u);
    EXPECT_EQ(setup.StartState() == 1, c.passes) << c.available;
    EXPECT_EQ(setup.StatusText(), c.passes ? "Click 'Start Copy' to begin..." : kImageSpace);
    EXPECT_EQ(asked, "/some/folder/");
    EXPECT_EQ(setup.SizeLow(), 80656u / G + 1);
  }
  Source src(63 + 100 * G, 2);
  Image image;
  CCopySetup setup(src.drive, image.drive, "/some/folder/backup.xtv");
  setup.SetFreeSpaceQuery([](const std::string&, uint64_t&, uint64_t&, uint64_t&, int& e) {
    e = 2;
    return false;
  });
  setup.UpdateSizeControls();
  EXPECT_EQ(setup.StatusText(), "Error getting disk free space.");
  EXPECT_NE(log.Text().find("Check disk free space for path /some/folder/\n"), std::string::npos);
}

}  // namespace
