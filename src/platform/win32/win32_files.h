// Whole-file access on Windows. Paths are UTF-8 and opened with the W
// functions, so the program works from a folder of any name on any locale.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace wgs::win32 {

// The whole file. Missing for ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND;
// Failed for anything else (a sharing violation, access denied, a directory,
// too many open files, an I/O error).
ReadResult readWholeFile(const std::string& path, std::string& bytes);

// A named mutex of the session for the file's full path (case-folded): every
// copy of the program that writes that file waits for the same one, no lock
// file is left beside it, and a holder that dies releases it. Waits at most
// `timeoutMs`; null when it could not be had.
std::unique_ptr<FileLock> lockFile(const std::string& path, int timeoutMs);

// Writes `bytes` to a new temporary file in the same directory, flushes it and
// moves it over `path` with one MoveFileExW, so that a crash at any moment
// leaves either the old or the new content. False, with the old file
// untouched and no temporary file left behind, when any step fails.
bool replaceWholeFile(const std::string& path, const std::string& bytes);

// The full path of the running exe, or empty when the system cannot say.
std::wstring exePath();

}  // namespace wgs::win32
