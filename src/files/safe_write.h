// Writing files so that nothing is lost or destroyed: replacements made whole before they take a
// file's place, blocks appended whole or not at all, and the tests every writer makes of its target.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A file being replaced. The new contents go to a temporary file in the target's folder, one
// without a name while the system offers that (a program killed meanwhile leaves nothing behind),
// else a hidden one named ".NAME.XXXXXX"; the commit puts it in the target's place in one step
// (through such a hidden name, for an unnamed file that replaces another). A hidden file that a
// killed program left beside the target is removed by the next replacement of that target: only
// names of exactly the form made for it (TemporaryNameBeside), of files of the user's with one
// name that no live replacement holds.
struct Replacement {
  int fd = -1;            // the temporary file; -1 when no replacement is under way
  std::string name;       // the name as given, for messages
  std::string target;     // the file replaced: the name with its symbolic links followed
  std::string temporary;  // the named temporary file; empty while the temporary has no name
};

// Every function below that can fail returns 0, or -1 with why set to a sentence that starts with
// the file's name as given and ends with the reason, in the system's words where it has them:
// "r.csv: not a regular file (a named pipe)", "ro.net: Permission denied". errno is then the
// system's number for that reason (EACCES, ENOSPC, EISDIR for a folder ...), or 0 where it has
// none (a pipe or a device, a file the platform could not keep).

// Whether a file may be replaced by a new one under name: refused, with nothing touched, when the
// target exists and is not a regular file once its links are followed (a device, a pipe, a
// folder), or when the user may not write it, as a plain open for writing would refuse it.
int CheckReplaceable(const char* name, std::string& why);

// Starts replacing name. Refused, with nothing touched: what CheckReplaceable refuses, and a
// folder where no temporary file can be made. The new
// file gets the old one's permissions (and its owner, where the system lets the program give it),
// or, for a new file, read and write permission as the user's file mask allows.
int BeginReplacement(const char* name, Replacement& r, std::string& why);
// Writes all n bytes (a replacement streaming many blocks calls it once for each).
int WriteAllTo(Replacement& r, const void* data, size_t n, std::string& why);
// Brings the new file to the disk and puts it in the target's place; then the replacement is over,
// whatever the outcome, and on a failure the target is as it was.
int CommitReplacement(Replacement& r, std::string& why);
// Ends a replacement without touching the target; nothing is left behind.
void AbandonReplacement(Replacement& r);

// Appends a block of n bytes to the file open on fd (opened for appending) in one write. A write
// that stops short cuts a regular file back to its length before the block, so that the file holds
// whole blocks only; name is the file's name for why.
int AppendWhole(int fd, const void* data, size_t n, const char* name, std::string& why);

// The file a write through name reaches: name with its symbolic links followed, a link to a file
// not yet there included.
std::string FollowLinks(const char* name);
// Whether two names reach the same file: the same path once links, "." and ".." are resolved, or,
// where both exist, the same file (device and inode).
bool SameFile(const char* a, const char* b);

// Where the files written are kept only some time after they are written (the page's storage),
// the program sets a hook that waits until they are kept: 0, or -1 with why. It is called once a
// replacement has taken its target's place and once a report is closed; without one, files are
// kept as soon as they are written.
using KeepFilesHook = int (*)(std::string& why);
void SetKeepFilesHook(KeepFilesHook hook);
int KeepFiles(std::string& why);

// The name of the temporary file numbered number (below 62^3) beside path: ".NAME.XXXXXX",
// three letters of the number and three that check them against NAME. The numbers from 0 to 3
// are tried first and looked for by the next replacement; later ones are drawn at random.
std::string TemporaryNameBeside(const std::string& path, uint32_t number);

// With only set, every replacement takes a named temporary file, as on a system without unnamed
// ones (the page's); the tests run the writers through both.
void UseNamedTemporaries(bool only);

// What a file that is not a regular one is, for the message that refuses it: "not a regular file
// (a folder)", "(a character device)", "(a block device)", "(a named pipe)", "(a socket)".
const char* NotRegular(mode_t mode);
