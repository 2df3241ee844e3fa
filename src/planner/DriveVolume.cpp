// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/DriveVolume.h"

uint32_t CDriveVolume::NextFileCluster(uint32_t cluster) {
  // Clusters outside the table end the walk.
  if (cluster < 2 || cluster >= m_drive.volume.ffatClusters + 2 || cluster >= m_drive.volume.ffatImage.size()) return kChainEnd;
  return m_drive.volume.ffatImage[cluster] & CXtvDrive::kLinkMask;
}
