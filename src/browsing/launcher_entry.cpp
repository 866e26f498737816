#include "browsing/launcher_entry.h"

#include <cstdint>
#include <cstdio>

#include "browsing/desktop_shortcut.h"
#include "browsing/game_window.h"
#include "settings/game_entry.h"

namespace wgs {

namespace {

const char* const kProgramName = "webgame-shell";
const char* const kLauncherFailed = "创建桌面快捷方式失败";

bool hasControl(const std::string& text) {
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// A value of the string types: backslash and the whitespace escapes.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (char ch : value) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += ch;
        }
    }
    // A leading blank would be dropped by a reader.
    if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
    return out;
}

std::string cleanName(const std::string& name) {
    if (name.empty() || !isStrictUtf8(name)) return kProgramName;
    std::string out;
    for (char ch : name) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out += (b < 0x20 || b == 0x7F) ? ' ' : ch;
    }
    return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string execArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    for (char ch : argument) {
        if (reserved.find(ch) != std::string::npos) quote = true;
    }
    std::string out;
    if (quote) out += '"';
    for (char ch : argument) {
        if (quote && (ch == '"' || ch == '`' || ch == '$' || ch == '\\')) out += '\\';
        out += ch;
        if (ch == '%') out += '%';
    }
    if (quote) out += '"';
    return out;
}

std::string desktopEntryText(const LauncherEntry& entry) {
    if (entry.command.empty()) return std::string();
    std::string exec;
    for (const std::string& argument : entry.command) {
        if (!isStrictUtf8(argument) || hasControl(argument)) return std::string();
        if (!exec.empty()) exec += ' ';
        exec += execArgument(argument);
    }
    if (!isStrictUtf8(entry.icon) || hasControl(entry.icon) || entry.icon.empty()) return std::string();
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + escapeValue(cleanName(entry.name)) + "\n";
    text += "Exec=" + escapeValue(exec) + "\n";
    text += "Icon=" + escapeValue(entry.icon) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Game;\n";
    text += "StartupWMClass=webgame-shell\n";
    return text;
}

std::string launcherFileStem(const std::string& configFolder) {
    if (configFolder.empty()) return "webgame-shell-game";
    // FNV-1a of the folder's path: a name of letters and digits whatever the path holds.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char ch : configFolder) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("webgame-shell-game-") + digits;
}

bool offersDesktopLauncher(Platform& platform) {
    const LauncherFolders folders = platform.launcherFolders();
    return platform.launcherStyle() == LauncherStyle::ShellLinks ? !folders.desktop.empty()
                                                                 : !folders.applications.empty();
}

void createDesktopLauncher(Application& app) {
    Platform& platform = app.platform();
    // A desktop of shortcuts gets one of its own kind.
    if (platform.launcherStyle() == LauncherStyle::ShellLinks) {
        createDesktopShortcut(app);
        return;
    }
    const LauncherFolders folders = platform.launcherFolders();
    if (folders.applications.empty()) return;
    // Named after the folder of the game's yxq.ini: two copies of the program
    // in folders of their own are two games, as are two game folders.
    const std::string stem = launcherFileStem(app.config().runDirectory());

    LauncherEntry entry;
    entry.name = platform.textToUtf8(GameEntry::savedName(app.config()));
    entry.command.push_back(platform.modulePath());
    if (!app.gameFolder().empty()) entry.command.push_back(app.gameFolder());
    entry.icon = joinPath(folders.applications, stem + ".png");

    std::string icon;
    const Handle pane = GameWindow(app).paneHandle();
    if (pane == 0 || !platform.browserIconPng(pane, icon) || icon.empty()) icon = platform.programIconPng();

    const std::string text = desktopEntryText(entry);
    bool written = !text.empty() && platform.makeFolders(folders.applications) &&
                   platform.replaceFile(entry.icon, icon) &&
                   platform.replaceFile(joinPath(folders.applications, stem + ".desktop"), text);
    if (written && !folders.desktop.empty()) {
        const std::string onDesktop = joinPath(folders.desktop, stem + ".desktop");
        // A desktop runs only the launchers it may execute.
        written = platform.replaceFile(onDesktop, text) && platform.makeExecutable(onDesktop);
    }
    if (!written) platform.messageBox(MessageBoxRequest{kLauncherFailed, kProgramName, kMessageStopIcon});
}

}  // namespace wgs
