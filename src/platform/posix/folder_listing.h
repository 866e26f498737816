// The regular files under a folder on POSIX systems, shared by the sim and
// the GTK backend.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace wgs::posix {

// Every regular file under `folder`, each as the names of its path below it.
// Symbolic links are neither followed nor listed, nor is anything deeper than
// kMaxDepth folders or past kMaxFiles files (a folder chosen to be read may be
// anything). False when `folder` itself could not be read.
constexpr int kMaxDepth = kMaxListingDepth;
constexpr std::size_t kMaxFiles = kMaxListedFiles;
bool listRegularFiles(const std::string& folder, std::vector<std::vector<std::string>>& files);

}  // namespace wgs::posix
