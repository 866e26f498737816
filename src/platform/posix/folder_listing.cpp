#include "platform/posix/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wgs::posix {

namespace {

// Walks the folder open as `fd` (taken over and closed); names are relative
// to it, so a folder renamed meanwhile cannot redirect the walk.
void walk(int fd, std::vector<std::string>& prefix, std::vector<std::vector<std::string>>& files) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (files.size() < kMaxFiles) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            prefix.push_back(name);
            files.push_back(prefix);
            prefix.pop_back();
        } else if (S_ISDIR(info.st_mode) && prefix.size() < static_cast<std::size_t>(kMaxDepth)) {
            const int child =
                openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            prefix.push_back(name);
            walk(child, prefix, files);
            prefix.pop_back();
        }
    }
    closedir(dir);
}

}  // namespace

bool listRegularFiles(const std::string& folder, std::vector<std::vector<std::string>>& files) {
    files.clear();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::string> prefix;
    walk(fd, prefix, files);
    return true;
}

}  // namespace wgs::posix
