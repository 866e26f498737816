#include "core/program_places.h"

namespace wgs {

const char* const kWebDataFolderName = "web-data";

namespace {

constexpr const char* kProgramFolderName = "webgame-shell";

bool isAbsolute(const std::string& path, char separator) {
    if (!path.empty() && path[0] == separator) return true;
    // A drive letter where the separator is the backslash.
    return separator == '\\' && path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

std::string withoutTrailingSeparators(std::string path, char separator) {
    while (path.size() > 1 && path.back() == separator) path.pop_back();
    return path;
}

// An absolute path without "." and ".." components or doubled separators, so
// that one folder always has one spelling (its launcher is found again by it).
std::string normalized(const std::string& path, char separator) {
    std::size_t start = 0;
    std::string root(1, separator);
    if (path[0] != separator) {  // a drive: "C:\"
        root = path.substr(0, 3);
        start = 3;
    }
    std::vector<std::string> parts;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = root;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? std::string(1, separator) : std::string()) + parts[i];
    return out;
}

std::string join(const std::string& folder, const std::string& name, char separator) {
    if (!folder.empty() && folder.back() == separator) return folder + name;
    return folder + separator + name;
}

}  // namespace

std::string gameFolderArgument(const std::vector<std::string>& arguments, const std::string& workingFolder,
                               char separator) {
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (options && !argument.empty() && argument[0] == '-') continue;
        if (argument.empty()) continue;
        std::string folder = argument;
        if (!isAbsolute(folder, separator)) {
            if (workingFolder.empty()) return std::string();
            folder = join(workingFolder, folder, separator);
        }
        return normalized(folder, separator);
    }
    return std::string();
}

std::string installedDataFolder(const std::string& programFolder, char separator) {
    const std::string folder = withoutTrailingSeparators(programFolder, separator);
    const std::size_t cut = folder.rfind(separator);
    if (cut == std::string::npos || folder.compare(cut + 1, std::string::npos, "bin") != 0)
        return std::string();
    const std::string prefix = folder.substr(0, cut);
    return join(join(prefix.empty() ? std::string(1, separator) : prefix, "share", separator),
                kProgramFolderName, separator);
}

std::string userConfigFolder(const std::string& configHome, const std::string& home, char separator) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (isAbsolute(configHome, separator))
        return join(withoutTrailingSeparators(configHome, separator), kProgramFolderName, separator);
    if (!isAbsolute(home, separator)) return std::string();
    return join(join(withoutTrailingSeparators(home, separator), ".config", separator), kProgramFolderName,
                separator);
}

StartPlaces decideStartPlaces(const std::string& programFolder, bool installed, const std::string& gameFolder,
                              const std::string& userConfig, char separator) {
    StartPlaces places;
    if (!gameFolder.empty()) {
        places.gameFolder = gameFolder;
        places.configFolder = gameFolder;
        places.webDataFolder = join(gameFolder, kWebDataFolderName, separator);
    } else if (installed && !userConfig.empty()) {
        places.configFolder = userConfig;
    } else {
        places.configFolder = programFolder;
    }
    return places;
}

}  // namespace wgs
