#include "platform/gtk/gpu_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace wgs {

namespace {

bool probeGpuCompositing() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software != nullptr && *software != '\0' && std::strcmp(software, "0") != 0) return false;
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        const std::string path = std::string("/dev/dri/") + entry->d_name;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool gpuCompositingPays() {
    // Asked before GTK starts (for the engine's environment) and again when
    // the engine is set up: the render nodes are opened once.
    static const bool pays = probeGpuCompositing();
    return pays;
}

}  // namespace wgs
