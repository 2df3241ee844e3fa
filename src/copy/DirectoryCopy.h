// SPDX-License-Identifier: GPL-3.0-or-later
// The directory tree copy of a copy job: every directory of the source read whole, its entries
// copied (files by FFAT chains, recordings by VFAT chains through the job's block copier,
// sub-directories by recursion), cluster numbers replaced and the edited directory written to
// a new chain on the freshly built destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xtvfs/RecordingList.h"

class CCopyHashes;
class CCopyResume;
class CJobBuffers;
class CXtvDrive;

// Copies the source directory at sourceCluster and everything under it. parentCluster goes into
// the copy's ".." entry; 1 marks the root call ("[ROOT]"), whose children get 0. name is the
// directory's raw 11-character name. Returns the copy's first cluster, or 0 when the directory
// was omitted, failed or the job was aborted. A sub-directory leading back to the directory
// itself or an ancestor is logged and left out.
// Files go through the job's DiskBuffer, recordings through its block copier. The job is the
// source's (CXtvDrive::Job). With hashes, every chain copied is hashed into it for the verification.
// The recordings in leftOut (entries of the source's list) are left out. A file chain that meets
// one copied already part-way links into its copy, so that no source cluster is written twice.
// Files and directories other than recordings' that the destination had no room for go into
// *noRoom by path ("/DIR/NAME.EXT"). With resume, the chains an unfinished copy wrote where this one
// allocates them are not copied again, and every chain copied is recorded once it is on the
// destination (copy/CopyResume.h).
uint32_t CopyDirectoryTree(uint32_t sourceCluster, uint32_t parentCluster, CXtvDrive& source, CXtvDrive& destination,
                           const std::string& name, CJobBuffers& buffers, CCopyHashes* hashes = nullptr,
                           const RecordingSet* leftOut = nullptr, std::vector<std::string>* noRoom = nullptr,
                           CCopyResume* resume = nullptr);

// The size a copy gives the root's OTVERT.MAP of size bytes: 86,016 (the file the box uses) when
// size is a whole number of two or more of those (copies the box left behind), else size.
uint32_t CopiedOtvertMapSize(uint32_t size);

// A file's FFAT chain onto a new destination chain: its first cluster, 0 for a file without
// clusters, 0xFFFFFFFF (-1) on failure. With resume, as the tree copy.
uint32_t CopyFileChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination, CJobBuffers& buffers,
                       CCopyHashes* hashes = nullptr, CCopyResume* resume = nullptr);
// A video chain onto a new destination chain of the same length: its first cluster, or 0 (a
// destination that cannot hold the whole chain copies nothing, and so do buffers without a block
// copier).
uint32_t CopyVideoChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination, CJobBuffers& buffers,
                        CCopyHashes* hashes = nullptr, CCopyResume* resume = nullptr);
