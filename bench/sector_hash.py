#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Hash of the non-zero 512-byte sectors of a file or block device, each with its sector number,
# plus the length: equal for two files exactly when their bytes are equal, whether the zeros of
# one are holes or written. Reads only the data extents (SEEK_DATA/SEEK_HOLE) of a sparse file.
import hashlib
import os
import sys

SECTOR = 512
CHUNK = 8 << 20


def extents(fd, size):
    pos = 0
    while pos < size:
        try:
            start = os.lseek(fd, pos, os.SEEK_DATA)
        except OSError:
            return
        end = os.lseek(fd, start, os.SEEK_HOLE)
        yield start, end
        pos = end


def sector_hash(path, listing=None):
    fd = os.open(path, os.O_RDONLY)
    try:
        size = os.lseek(fd, 0, os.SEEK_END)
        h = hashlib.sha256()
        h.update(size.to_bytes(8, "little"))
        zero_chunk = bytes(CHUNK)
        zero = bytes(SECTOR)
        sectors = 0
        for start, end in extents(fd, size):
            start -= start % SECTOR
            pos = start
            while pos < end:
                data = os.pread(fd, min(CHUNK, end - pos), pos)
                if not data:
                    break
                if data != zero_chunk[: len(data)]:
                    for i in range(0, len(data), SECTOR):
                        s = data[i : i + SECTOR]
                        if s != zero[: len(s)]:
                            h.update(((pos + i) // SECTOR).to_bytes(8, "little"))
                            h.update(s)
                            sectors += 1
                            if listing:
                                listing.write(f"{(pos + i) // SECTOR} {hashlib.sha256(s).hexdigest()[:16]}\n")
                pos += len(data)
        return h.hexdigest(), sectors, size
    finally:
        os.close(fd)


if __name__ == "__main__":
    # --list FILE: also writes each non-zero sector's number and a short hash of it, to diff.
    args = sys.argv[1:]
    listing = None
    if args[:1] == ["--list"]:
        listing = open(args[1], "w")
        args = args[2:]
    for p in args:
        digest, sectors, size = sector_hash(p, listing)
        print(f"{digest}  {sectors} non-zero sectors  {size} bytes  {p}")
