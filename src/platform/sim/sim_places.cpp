// Where the program keeps its files, and launchers: folders on the host,
// the start the options describe, page icons the test sets.
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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

bool SimDesktop::makeExecutable(const std::string& path) {
    report("makeExecutable " + path);
    executables.push_back(path);
    const std::string host = hostPath(path);
    return !host.empty() && chmod(host.c_str(), 0755) == 0;
}

}  // namespace wgs
