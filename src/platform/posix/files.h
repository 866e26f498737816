// File access on POSIX systems, shared by the sim and the GTK backend.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace wgs::posix {

// The whole file. Missing when nothing is there (ENOENT, or a folder on the
// way that is a file); Failed when something is there that could not be read:
// a directory, no permission, a link loop, too many open files, an I/O error.
ReadResult readWholeFile(const std::string& path, std::string& bytes);

// The whole file when it holds at most `maxBytes`; TooLarge, with no more
// than one byte past the bound read, when it holds more; Failed where
// readWholeFile fails or finds nothing.
BoundedRead readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes);

// An exclusive flock(2) on the folder that holds the file `path` names (after
// symbolic links): every copy of the program that writes that file locks the
// same folder, no lock file is left beside it, and a holder that dies
// releases it. Polls until `timeoutMs` has passed; null when it could not be
// taken (a folder we may not open, a file system without flock).
std::unique_ptr<FileLock> lockFile(const std::string& path, int timeoutMs);

// Writes `bytes` to a new temporary file in the same directory, flushes it to
// the disk and renames it over `path`, so that a crash at any moment leaves
// either the old or the new content. A symbolic link at `path` is followed
// (its target is replaced), and the old file's mode is kept. An existing file
// that is not a regular file we may read and write is not replaced. False,
// with the old file untouched and no temporary left behind, when any step
// fails.
bool replaceWholeFile(const std::string& path, const std::string& bytes);

// The three of them as the program's file access.
class Files : public FileAccess {
public:
    ReadResult readFile(const std::string& path, std::string& bytes) override {
        return readWholeFile(path, bytes);
    }
    bool replaceFile(const std::string& path, const std::string& bytes) override {
        return replaceWholeFile(path, bytes);
    }
    std::unique_ptr<FileLock> lockFile(const std::string& path, int timeoutMs) override {
        return posix::lockFile(path, timeoutMs);
    }
};
}  // namespace wgs::posix
