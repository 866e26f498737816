// Files: the program's path, the current directory and Windows-style paths
// with drives mapped onto a host folder; reads and writes that can be made to
// fail.
#include <algorithm>
#include <string>

#include "platform/posix/files.h"
#include "platform/sim/sim_internal.h"

namespace wgs {

std::string SimDesktop::modulePath() {
    return options_.modulePath;
}

PathStyle SimDesktop::pathStyle() {
    return options_.pathStyle;
}

bool SimDesktop::setCurrentDirectory(const std::string& path) {
    currentDirectories.push_back(path);
    currentDirectory_ = path;
    report("setCurrentDirectory " + path);
    return true;
}

std::string SimDesktop::hostPath(const std::string& platformPath) const {
    if (options_.pathStyle.separator != '\\') return platformPath;
    std::string path = platformPath;
    std::string drive;
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 1);
        path = path.substr(2);
    } else if (!path.empty() && path[0] == '\\') {
        drive = (currentDirectory_.size() >= 2 && currentDirectory_[1] == ':')
                    ? currentDirectory_.substr(0, 1)
                    : "C";
    } else {
        if (currentDirectory_.empty()) return "";
        return hostPath(currentDirectory_ + "\\" + path);
    }
    // Components split at backslashes that are not trail bytes of GBK characters.
    std::string host = options_.hostRoot + "/" + drive;
    std::string component;
    auto flush = [&] {
        if (!component.empty()) host += "/" + component;
        component.clear();
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(path[i]);
        if (options_.pathStyle.doubleByteAware && b >= 0x81 && b <= 0xFE && i + 1 < path.size()) {
            component += path.substr(i, 2);
            ++i;
        } else if (b == '\\') {
            flush();
        } else if (b == '/') {
            return "";  // not a valid file-name character on this desktop
        } else {
            component += static_cast<char>(b);
        }
    }
    flush();
    return host;
}

ReadResult SimDesktop::readFile(const std::string& path, std::string& bytes) {
    report("readFile " + path);
    const std::string host = hostPath(path);
    bytes.clear();
    ++readsMade;
    if (std::find(failingReads.begin(), failingReads.end(), readsMade) != failingReads.end()) {
        report("readFile fails");
        return ReadResult::Failed;
    }
    if (host.empty()) return ReadResult::Failed;
    return posix::readWholeFile(host, bytes);
}

bool SimDesktop::replaceFile(const std::string& path, const std::string& bytes) {
    report("replaceFile " + path);
    const std::string host = hostPath(path);
    if (host.empty()) return false;
    for (const auto& dir : readOnlyHostDirs) {
        if (host.compare(0, dir.size(), dir) == 0) return false;
    }
    return posix::replaceWholeFile(host, bytes);
}

}  // namespace wgs
