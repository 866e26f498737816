#include "platform/flash/emulator_files.h"

namespace wgs::emulatorfiles {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string contentTypeOf(const std::string& name) {
    if (endsWith(name, ".wasm")) return "application/wasm";
    if (endsWith(name, ".js")) return "text/javascript";
    return std::string();
}

bool isServedName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return !contentTypeOf(name).empty();
}

std::optional<std::string> fileOfAddress(const std::string& address, const std::string& origin) {
    if (origin.empty() || address.compare(0, origin.size(), origin) != 0) return std::nullopt;
    std::string name = address.substr(origin.size());
    const std::size_t end = name.find_first_of("?#");
    if (end != std::string::npos) name.resize(end);
    if (!isServedName(name)) return std::nullopt;
    return name;
}

bool namedAfterContent(const std::string& name) {
    return name != "ruffle.js";
}

}  // namespace wgs::emulatorfiles
