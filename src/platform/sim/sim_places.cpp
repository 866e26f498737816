// Where the program keeps its files, and launchers: folders on the host,
// the start the options describe, page icons the test sets.
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace wgs {

StartInfo SimDesktop::startInfo() {
    report("startInfo");
    return options_.start;
}

bool SimDesktop::folderExists(const std::string& path) {
    const std::string host = hostPath(path);
    std::error_code error;
    return !host.empty() && std::filesystem::is_directory(host, error);
}

bool SimDesktop::makeFolders(const std::string& path) {
    report("makeFolders " + path);
    const std::string host = hostPath(path);
    if (host.empty()) return false;
    for (const auto& dir : readOnlyHostDirs) {
        if (host.compare(0, dir.size(), dir) == 0) return folderExists(path);
    }
    std::error_code error;
    std::filesystem::create_directories(host, error);
    return std::filesystem::is_directory(host, error);
}

void SimDesktop::useWebDataFolder(const std::string& path) {
    report("useWebDataFolder " + path);
    webDataFolder = path;
}

LauncherFolders SimDesktop::launcherFolders() {
    return options_.launcherFolders;
}

std::string SimDesktop::textToUtf8(const std::string& text) {
    iconv_t convert = iconv_open("UTF-8", "GBK");
    if (convert == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = &out[0];
    std::size_t outLeft = out.size();
    // Bytes that are not GBK are dropped, as a conversion that cannot fail.
    while (inLeft > 0 && iconv(convert, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
        ++in;
        --inLeft;
    }
    iconv_close(convert);
    out.resize(out.size() - outLeft);
    return out;
}

bool SimDesktop::browserIconPng(Handle browser, std::string& png) {
    auto it = pageIcons.find(browserLocation(browser));
    if (it == pageIcons.end()) return false;
    png = it->second;
    return true;
}

std::string SimDesktop::programIconPng() {
    return programIcon;
}

bool SimDesktop::listShellLinks(const std::string& folder, std::size_t most, std::vector<ShellLink>& links) {
    links.clear();
    const std::string host = hostPath(folder);
    std::error_code error;
    std::filesystem::directory_iterator it(host, error);
    if (host.empty() || error) return false;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return false;
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lnk") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (links.size() >= most) break;
        ShellLink link;
        link.path = folder + options_.pathStyle.separator + name;
        std::string bytes;
        if (readFile(link.path, bytes) != ReadResult::Read) continue;
        std::istringstream lines(bytes);
        std::getline(lines, link.target);
        std::getline(lines, link.arguments);
        std::getline(lines, link.workingFolder);
        std::getline(lines, link.icon);
        links.push_back(link);
    }
    return true;
}

bool SimDesktop::writeShellLink(const ShellLink& link) {
    report("writeShellLink " + link.path);
    return replaceFile(
        link.path, link.target + "\n" + link.arguments + "\n" + link.workingFolder + "\n" + link.icon + "\n");
}

bool SimDesktop::removeFile(const std::string& path) {
    report("removeFile " + path);
    const std::string host = hostPath(path);
    if (host.empty()) return false;
    for (const auto& dir : readOnlyHostDirs) {
        if (host.compare(0, dir.size(), dir) == 0) return false;
    }
    std::error_code error;
    return std::filesystem::remove(host, error);
}

bool SimDesktop::makeExecutable(const std::string& path) {
    report("makeExecutable " + path);
    executables.push_back(path);
    const std::string host = hostPath(path);
    return !host.empty() && chmod(host.c_str(), 0755) == 0;
}

}  // namespace wgs
