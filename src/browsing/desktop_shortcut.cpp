#include "browsing/desktop_shortcut.h"

#include <cstdint>
#include <vector>

#include "browsing/game_window.h"
#include "settings/game_entry.h"

namespace wgs {

namespace {

const char* const kProgramName = "webgame-shell";
const char* const kShortcutFailed = "创建桌面快捷方式失败";
constexpr std::size_t kMostStemCharacters = 64;
// The desktop's shortcuts read back to find this game's: a desktop may hold
// many, and each is a file the shell opens.
constexpr std::size_t kMostShortcutsRead = 512;
// Names taken by shortcuts of something else: " (2)" up to this.
constexpr int kMostNumbered = 20;

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever follows the
// first dot.
bool deviceName(const std::string& stem) {
    std::string base = stem.substr(0, stem.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = asciiUpper(c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

void putLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string join(const std::string& folder, char separator, const std::string& name) {
    if (folder.empty() || folder.back() == separator) return folder + name;
    return folder + separator + name;
}

// The program file's name without its extension.
std::string programStem(const std::string& modulePath, char separator) {
    const std::size_t slash = modulePath.rfind(separator);
    std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? std::string(kProgramName) : name;
}

}  // namespace

std::string shortcutFileStem(const std::string& nameUtf8) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < nameUtf8.size() && characters < kMostStemCharacters; ++characters) {
        const std::size_t length = utf8SequenceAt(nameUtf8, i);
        if (length == 0) return kProgramName;
        const char c = nameUtf8[i];
        const unsigned char b = static_cast<unsigned char>(c);
        if (length == 1 &&
            (b < 0x20 || b == 0x7F || std::string("\\/:*?\"<>|").find(c) != std::string::npos)) {
            out += '_';
        } else {
            out.append(nameUtf8, i, length);
        }
        i += length;
    }
    // The file system drops blanks and dots at the end, and blanks lead nothing.
    const std::size_t first = out.find_first_not_of(' ');
    out = first == std::string::npos ? std::string() : out.substr(first);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) return kProgramName;
    if (deviceName(out)) out = "_" + out;
    return out;
}

std::string iconFileFromPng(const std::string& png) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // The signature, then the header chunk: its length (13), its type, width and height.
    if (png.size() > kMaxIconBytes || png.size() < 8 + 8 + 13 || png.compare(0, 8, signature) != 0 ||
        bigEndian32(png, 8) != 13 || png.compare(12, 4, "IHDR") != 0)
        return std::string();
    const std::uint32_t width = bigEndian32(png, 16);
    const std::uint32_t height = bigEndian32(png, 20);
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(kMaxIconSide) ||
        height > static_cast<std::uint32_t>(kMaxIconSide))
        return std::string();
    std::string icon;
    // The directory: reserved, type 1 (icon), one image.
    putLittle(icon, 0, 2);
    putLittle(icon, 1, 2);
    putLittle(icon, 1, 2);
    // Its entry: width and height (0 for 256), no palette, one plane, 32 bits,
    // the image's size and where it starts (after these 6 + 16 bytes).
    icon += static_cast<char>(width == 256 ? 0 : width);
    icon += static_cast<char>(height == 256 ? 0 : height);
    putLittle(icon, 0, 2);
    putLittle(icon, 1, 2);
    putLittle(icon, 32, 2);
    putLittle(icon, static_cast<std::uint32_t>(png.size()), 4);
    putLittle(icon, 22, 4);
    return icon + png;
}

std::string commandLineArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    // Backslashes are literal except before a quote, where they are doubled,
    // as is every one before the closing quote.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

void createDesktopShortcut(Application& app) {
    Platform& platform = app.platform();
    const char separator = platform.pathStyle().separator;
    const std::string desktop = platform.launcherFolders().desktop;
    if (desktop.empty()) return;

    ShellLink link;
    link.target = platform.modulePath();
    link.arguments = app.gameFolder().empty() ? std::string() : commandLineArgument(app.gameFolder());
    link.workingFolder = app.runDirectory();
    link.icon = join(app.config().runDirectory(), separator, programStem(link.target, separator) + ".ico");

    // This game's shortcut: the one that starts this program with these
    // arguments; names taken by shortcuts of anything else.
    std::vector<ShellLink> links;
    platform.listShellLinks(desktop, kMostShortcutsRead, links);
    std::vector<const ShellLink*> ours;
    for (const ShellLink& l : links) {
        if (sameIgnoringAsciiCase(l.target, link.target) && l.arguments == link.arguments) ours.push_back(&l);
    }
    auto takenByOther = [&](const std::string& path) {
        for (const ShellLink& l : links) {
            if (sameIgnoringAsciiCase(l.path, path) &&
                !(sameIgnoringAsciiCase(l.target, link.target) && l.arguments == link.arguments))
                return true;
        }
        return false;
    };
    const std::string stem = shortcutFileStem(platform.textToUtf8(GameEntry::savedName(app.config())));
    link.path = join(desktop, separator, stem + ".lnk");
    for (int n = 2; takenByOther(link.path) && n <= kMostNumbered + 1; ++n)
        link.path = join(desktop, separator, stem + " (" + std::to_string(n) + ").lnk");

    // The page's icon where it gives one that can be taken; ours otherwise.
    std::string png;
    std::string icon;
    const Handle pane = GameWindow(app).paneHandle();
    if (pane != 0 && platform.browserIconPng(pane, png)) icon = iconFileFromPng(png);
    if (icon.empty()) icon = iconFileFromPng(platform.programIconPng());
    if (icon.empty()) link.icon.clear();

    bool written = !takenByOther(link.path) && (link.icon.empty() || platform.replaceFile(link.icon, icon)) &&
                   platform.writeShellLink(link);
    // The one shortcut of this game under its old name goes: renamed, not doubled.
    if (written && ours.size() == 1 && !sameIgnoringAsciiCase(ours[0]->path, link.path))
        platform.removeFile(ours[0]->path);
    if (!written) platform.messageBox(MessageBoxRequest{kShortcutFailed, kProgramName, kMessageStopIcon});
}

}  // namespace wgs
