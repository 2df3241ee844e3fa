#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the command line (src/cli, or the folder given) reaches disks, planners and jobs only
# through the session: every line that opens, probes, reads or changes a drive, reads a planner,
# runs a job or sets the job flags must be a call into CSession. Exit status 1 lists the others.
#   check_cli_calls.sh [DIR]       check DIR (default src/cli)
#   check_cli_calls.sh --self-test  show that a drive opened or a job flag set outside the session is caught
set -euo pipefail
if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  printf 'int A(CSession& session) { return session.OpenSource("x", 1); }\n' >"$tmp/Good.cpp"
  "$0" "$tmp" >/dev/null || { echo "self-test: a session call was refused"; exit 1; }
  for bad in 'CXtvDrive drive;' 'if (drive.ProbeDrive(false) == 1) {}' 'AbortRequested = true;' \
             'ReadPlannerRecordings(volume, 0, nullptr);' 'ExtractRecordings(d, c, f, m, w, x);'; do
    printf '%s\n' "$bad" >"$tmp/Bad.cpp"
    if "$0" "$tmp" >/dev/null; then echo "self-test: not caught: $bad"; exit 1; fi
  done
  echo "self-test: calls outside the session are caught"
  exit 0
fi
dir="${1:-$(dirname "$0")/../src/cli}"

# Drive operations and drives made outside the session.
drive='CXtvDrive +[a-z_][A-Za-z_0-9]* *[;({]|make_unique<CXtvDrive>|\.(Open[A-Z][A-Za-z]*|ProbeDrive|R_LBA|W_LBA|Read[A-Za-z]*Sectors|Write[A-Za-z]*Sectors|FsTransfer|VideoTransfer|CreatePartition|SetPartitionType|LockDriveVolumes|Hold|CreateImageFile|EnsureWritable|AttachIo|Flush|Close)\('
# Planner and volume readers.
planner='ReadPlannerRecordings|CDriveVolume|ListDiskRecordings|ReadDirectoryEntries|CChainReader'
# Jobs and the job flags they share (the update check, which touches no disk, runs its own worker).
job='RunCopyJob|ConvertDrive *\(|ExtractRecordings|CompareVolumes|VerifyCopiedVolume|OpenDiskForReading|ReadDiskRecordings|BeginJobState|EndJobState|AbortRequested|JobRunning|OnCopyJobEnd|OnConvertJobEnd|ConfirmAbort'

matches=$(grep -rnE --include="*.cpp" --include="*.h" "$drive|$planner|$job" "$dir" || true)
through='(session(\.|->)|CSession::)'
others=$(printf '%s\n' "$matches" | grep -vE "$through|^$" || true)
printf '%s\n' "$matches" | grep -E "$through" | sed 's/^/session call: /' || true
if [ -n "$others" ]; then
  printf '%s\n' "$others" | sed 's/^/NOT THROUGH THE SESSION: /'
  exit 1
fi
echo "src/cli reaches drives, planners and jobs only through the session"
