// Pieces of the Linux Env (posix_env.cpp) that have rules of their own,
// declared here so that they can be checked one by one.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "platform/dos_path.h"
#include "platform/env.h"

namespace qv::platform {

// Where an errno value arose. The same errno means different DOS errors in
// different places: ENOENT is 2 for the name itself but 3 for a directory
// on the way, EACCES is 5 for a name but 33 for a region lock.
enum class ErrnoSite {
  kName,       // the last component of a path (open, create, delete, ...)
  kDirectory,  // a directory on the way to a name, or searched
  kRead,       // reading, seeking or sizing an open file
  kWrite,      // writing, truncating, committing or closing an open file
  kLock,       // taking or releasing a region lock
};

// The one translation of errno into DOS error numbers. Values without a
// DOS counterpart give 100 when reading, 101 when writing, 5 elsewhere.
DosError DosErrorFromErrno(int err, ErrnoSite site);

// A host time as a packed DOS date and time in local time (date in the high
// word, seconds in two-second steps), held to the DOS range 1980-2107.
int32_t PackedFileTime(time_t t);

// Rename for file systems without RENAME_NOREPLACE: link the new name, then
// unlink the old one. An existing target gives 5 (link never replaces).
// Host paths.
DosError RenameByLink(const std::string& hostFrom, const std::string& hostTo);

// A Linux Env with its own drive map.
std::unique_ptr<Env> NewPosixEnv(DriveMap drives);

// Gives DefaultEnv() another drive map, for tests that change the drives
// during the process.
void SetDefaultDrives(DriveMap drives);

}  // namespace qv::platform
