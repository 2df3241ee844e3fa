// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureFiles.h"

#include "FixtureDisk.h"
#include "app/Endian.h"

#include <cstdio>
#include <cstring>

namespace fixture {

namespace {
// Builds the contents of a fixture disk's files in memory, without touching a drive: each builder
// returns bytes or fills the caller's buffer, and the same arguments give the same bytes. The
// video fillers stack on one sector filler. The plain and sparse cluster fillers repeat it, the
// checker compares against a freshly built plain cluster, and the transport-stream filler lays
// packet headers and tables over the plain pattern, so a change to the sector bytes reaches them
// all.
void Put32(uint8_t* p, uint32_t v, bool big) { StoreLe32(p, SwapIf(big, v)); }
void Put16(uint8_t* p, uint16_t v, bool big) { StoreLe16(p, SwapIf(big, v)); }
// A small deterministic sequence for filler values.
uint32_t Mix(uint32_t x) {
  // Each step can be undone (the multipliers are odd), so different inputs give different results;
  // 0 stays 0.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}
}  // namespace

std::vector<uint8_t> MakeSetupDat(uint32_t size, bool bigEndian, uint32_t seed) {
  std::vector<uint8_t> out(size, 0);
  // Filler goes in first because the fixed texts below overwrite parts of it. It stops short of
  // the checksum word: with 1024 bytes the last filler word is at 1016 and the checksum at 1020.
  for (uint32_t at = 0; at + 4 <= size - 4; at += 4) Put32(&out[at], Mix(seed * 977 + at) & 0x00FFFFFF, bigEndian);
  memcpy(&out[4], "XTV1", 4);
  // Offsets 60 and 62 hold two 16-bit values, not one word.
  Put16(&out[60], static_cast<uint16_t>(Mix(seed * 977 + 60)), bigEndian);
  Put16(&out[62], static_cast<uint16_t>(Mix(seed * 977 + 62)), bigEndian);
  memcpy(&out[64], "SETP", 4);
  // The sum starts from the number of bytes it covers, 1020 for a 1024-byte file, and a byte of
  // 0xFF then takes 1 away. It has to follow every other write to the buffer.
  uint32_t sum = size - 4;
  for (uint32_t i = 0; i < size - 4; ++i)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(out[i])));
  Put32(&out[size - 4], sum, bigEndian);
  return out;
}

std::vector<uint8_t> MakeMapFile(uint32_t records, bool bigEndian, uint32_t seed) {
  std::vector<uint8_t> out(uint64_t(records) * kMapRecordSize, 0);
  for (uint32_t r = 0; r < records; ++r) {
    uint8_t* rec = &out[uint64_t(r) * kMapRecordSize];
    Put32(rec, r + 1, bigEndian);
    Put32(rec + 4, Mix(seed + r), bigEndian);
    // The limit of 32 counts the terminator, so the text stays in bytes 8..39, ahead of the words
    // at 40.
    snprintf(reinterpret_cast<char*>(rec + 8), 32, "Service %u", r + 1);
    // Word 2 lands on offset 48 (40 + 4 * 2), the order marker. The step of 9 per record gives
    // each filler word its own Mix input.
    for (int w = 0; w < 9; ++w) Put32(rec + 40 + 4 * w, w == 2 ? 0x0000FFFFu : Mix(seed * 31 + r * 9 + w), bigEndian);
    for (int h = 0; h < 4; ++h) Put16(rec + 76 + 2 * h, static_cast<uint16_t>(r * 4 + h), bigEndian);
  }
  return out;
}

std::vector<std::array<uint8_t, 32>> MakeLongNameEntries(const std::string& longName, const char* name11) {
  uint8_t checksum = 0;
  for (int i = 0; i < 11; ++i)
    checksum = static_cast<uint8_t>(((checksum & 1) << 7) + (checksum >> 1) + uint8_t(name11[i]));
  // 13 UTF-16 characters per entry at these offsets; the name ends with 0x0000, then 0xFFFF.
  static const int kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  // Rounded up: 13 characters take one entry and no terminator, 14 take two, and an empty name
  // gives no entries.
  const size_t count = (longName.size() + 12) / 13;
  std::vector<std::array<uint8_t, 32>> entries;
  for (size_t n = count; n >= 1; --n) {
    std::array<uint8_t, 32> e{};
    // The highest part comes first and carries the 0x40 flag, so a two-entry name starts with
    // 0x42, then 0x01.
    e[0] = static_cast<uint8_t>(n | (n == count ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = checksum;
    for (int k = 0; k < 13; ++k) {
      size_t at = (n - 1) * 13 + k;
      // Each byte of the name becomes one UTF-16 unit unchanged, which is right for Latin-1 text
      // but not for UTF-8 beyond ASCII.
      uint16_t ch = at < longName.size() ? uint8_t(longName[at]) : at == longName.size() ? 0x0000 : 0xFFFF;
      e[kCharOffsets[k]] = uint8_t(ch);
      e[kCharOffsets[k] + 1] = uint8_t(ch >> 8);
    }
    entries.push_back(e);
  }
  return entries;
}

const std::vector<SampleRecording>& SampleRecordings() {
  static const std::vector<SampleRecording> sample = {
      {"BBC One", "Doctor Who", "The Doctor and Donna land in Pompeii on volcano day.", 1237060800, 2940000, 6},
      {"Channel 4", "Grand Designs", "Kevin McCloud follows a couple building a timber house in Devon.", 1236027600,
       3480000, 8},
      {"Sky One", "Lost", "Locke tries to find a way back to the island.", 1238614200, 2700000, 5},
      {"ITV1", "Coronation Street", "Tensions rise at the Rovers Return.", 1235167200, 1800000, 3},
      {"Discovery", "How It's Made", "Guitars, pencils and car bumpers.", 1238264100, 1500000, 4},
      {"Sky Movies Premiere", "The Dark Knight", "Batman faces the Joker in Gotham City.", 1231491600, 9120000, 12},
  };
  return sample;
}

}  // namespace fixture

void FillVideoSector(uint8_t* sector, uint32_t directoryNumber, uint32_t position, uint32_t s) {
  memcpy(sector, "ZVID", 4);
  for (int i = 0; i < 4; ++i) {
    sector[4 + i] = uint8_t(directoryNumber >> (8 * i));
    sector[8 + i] = uint8_t(position >> (8 * i));
    sector[12 + i] = uint8_t(s >> (8 * i));
  }
  // Only the low byte counts, so wrapping is harmless. For n = 0x10001111, p = 2, s = 1 the low
  // byte is 14 + 3 + 17 = 34, and byte 16 holds 50.
  const uint32_t base = 7 * position + 3 * s + directoryNumber;
  for (uint32_t j = 16; j < 512; ++j) sector[j] = uint8_t(j + base);
}

void FillVideoPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position) {
  for (uint32_t s = 0; s < sectors; ++s) FillVideoSector(cluster + uint64_t(s) * 512, directoryNumber, position, s);
}

// In a cluster of 1024 sectors this picks 0..7, 512..519 and 1016..1023. Adding 8 to s, not
// subtracting it from sectors, avoids wrapping below zero in tiny clusters.
bool SparseVideoSector(uint32_t s, uint32_t sectors) { return s % 512 < 8 || s + 8 >= sectors; }

void FillSparseVideoPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position) {
  memset(cluster, 0, uint64_t(sectors) * 512);
  for (uint32_t s = 0; s < sectors; ++s)
    if (SparseVideoSector(s, sectors)) FillVideoSector(cluster + uint64_t(s) * 512, directoryNumber, position, s);
}

// Accepts the plain form only; sparse and transport-stream clusters have to be compared with their
// own fillers' output.
bool HasVideoPattern(const uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position) {
  std::vector<uint8_t> expected(uint64_t(sectors) * 512);
  FillVideoPattern(expected.data(), sectors, directoryNumber, position);
  return memcmp(expected.data(), cluster, expected.size()) == 0;
}

namespace {

// Works from the high bit down, starts from all ones and does not invert the result, as MPEG
// sections require.
uint32_t MpegCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A whole packet holding one section (PAT or PMT) on pid, padded with 0xFF.
void SectionPacket(uint8_t* packet, uint16_t pid, uint8_t counter, const uint8_t* section, size_t length) {
  memset(packet, 0xFF, 188);
  packet[0] = 0x47;
  packet[1] = uint8_t(0x40 | (pid >> 8));  // payload unit start
  packet[2] = uint8_t(pid);
  packet[3] = uint8_t(0x10 | (counter & 0x0F));
  packet[4] = 0;  // pointer field
  memcpy(packet + 5, section, length);
  // The CRC covers the section but not the pointer field, and is stored high byte first. For the
  // 12-byte PAT it fills packet bytes 17..20.
  uint32_t crc = MpegCrc32(section, length);
  for (int i = 0; i < 4; ++i) packet[5 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

void MakeTsPacket(uint8_t* packet, uint64_t k) {
  const uint8_t counter = uint8_t(k / 64);
  if (k % 64 == 0) {
    // table 0, length 13, stream id 1, version 0 current, program 1 on PMT PID 0x1000
    const uint8_t pat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
    SectionPacket(packet, 0x0000, counter, pat, sizeof pat);
  } else if (k % 64 == 1) {
    // table 2, length 18, program 1, PCR PID 0x100, no program info, MPEG-2 video on PID 0x100
    const uint8_t pmt[] = {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1,
                           0x00, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00};
    SectionPacket(packet, 0x1000, counter, pmt, sizeof pmt);
  } else {
    // Numbers the video packets without the two table packets of each 64, so their continuity
    // count has no gaps: k = 63 gives 61 and k = 66 gives 62. Only the header is set here; the
    // caller must not copy the rest of the packet.
    const uint64_t video = k - 2 * (k / 64) - 2;
    packet[0] = 0x47;
    packet[1] = 0x01;
    packet[2] = 0x00;
    packet[3] = uint8_t(0x10 | (video & 0x0F));
  }
}

}  // namespace

void FillTransportStreamPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position) {
  FillVideoPattern(cluster, sectors, directoryNumber, position);
  const uint64_t bytes = uint64_t(sectors) * 512, start = uint64_t(position) * bytes;
  uint8_t packet[188];
  // Every packet that begins in or reaches into this cluster.
  for (uint64_t k = start / 188; k * 188 < start + bytes; ++k) {
    const uint64_t at = k * 188;
    const size_t headerBytes = (k % 64 < 2) ? 188 : 4;
    MakeTsPacket(packet, k);
    for (size_t i = 0; i < headerBytes; ++i) {
      const uint64_t pos = at + i;
      // A table packet can straddle two clusters. Each call writes just the part inside its own
      // cluster, so clusters can be filled in any order.
      if (pos >= start && pos < start + bytes) cluster[pos - start] = packet[i];
    }
  }
}
