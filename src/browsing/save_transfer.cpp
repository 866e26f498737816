#include "browsing/save_transfer.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browsing/game_saves.h"
#include "browsing/game_window.h"

namespace wgs {

namespace {

const char* const kExportTitle = "导出游戏存档";
const char* const kImportTitle = "导入游戏存档";

using Items = std::vector<std::pair<std::string, std::string>>;

struct SaveFile {
    std::vector<std::string> parts;  // below #SharedObjects
    std::string bytes;
};

std::string joined(const std::string& folder, const std::vector<std::string>& names, std::size_t count,
                   char separator) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != separator) path += separator;
        path += names[i];
    }
    return path;
}

std::string lastName(const std::string& path, char separator) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == separator) trimmed.pop_back();
    const std::size_t at = trimmed.rfind(separator);
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

void tell(Platform& platform, const Text& text, const Text& caption, unsigned flags) {
    platform.messageBox(MessageBoxRequest{text, caption, flags});
}

// The hosts whose saves belong to the page: its own and those of the movies
// it shows. Its storage holds whatever keys the page's scripts wrote, and a
// folder of the stand-alone player holds the saves of every site the player
// ever played; only these hosts' saves go out of the one or into the other.
bool pageHosts(Platform& platform, Handle pane, std::set<std::string>& hosts) {
    std::vector<std::string> shown;
    if (!platform.browserMovieHosts(pane, shown)) return false;
    hosts.clear();
    hosts.insert(shown.begin(), shown.end());
    return true;
}

// A key's host: its first part, which no host can contain a '/' of.
std::string hostOfKey(const std::string& key) {
    return key.substr(0, key.find('/'));
}

}  // namespace

void exportGameSaves(Application& app) {
    Platform& platform = app.platform();
    GameWindow window(app);
    const Handle pane = window.paneHandle();
    if (pane == 0) return;
    Items items;
    std::set<std::string> hosts;
    if (!pageHosts(platform, pane, hosts) || !platform.browserReadStorage(pane, items)) {
        tell(platform, "无法读取当前游戏的存档。", kExportTitle, kMessageStopIcon);
        return;
    }
    // Only items that are whole saves of the page's hosts under keys that
    // name a place inside the chosen folder: the page wrote all three.
    std::vector<SaveFile> saves;
    for (const auto& item : items) {
        SaveFile save;
        if (!saves::keyToPath(item.first, save.parts) || hosts.count(save.parts.front()) == 0) continue;
        if (!saves::base64Decode(item.second, save.bytes) || !saves::isSharedObjectFile(save.bytes)) continue;
        saves.push_back(std::move(save));
    }
    if (saves.empty()) {
        tell(platform, "当前游戏没有可导出的存档。", kExportTitle, kMessageInformationIcon);
        return;
    }
    std::string folder;
    if (!platform.chooseFolder(window.handle(), kExportTitle, folder) || folder.empty()) return;
    const char separator = platform.pathStyle().separator;
    const std::string root = joined(folder, {saves::kSharedObjectsFolder}, 1, separator);

    int existing = 0;
    for (const SaveFile& save : saves) {
        std::string old;
        if (platform.readFile(joined(root, save.parts, save.parts.size(), separator), old) !=
            ReadResult::Missing) {
            ++existing;
        }
    }
    if (existing > 0 && !platform.askYesNo(MessageBoxRequest{
                            "所选文件夹中已有 " + intToText(existing) + " 个同名存档，是否替换？",
                            kExportTitle, kMessageYesNo | kMessageQuestionIcon})) {
        return;
    }
    int failed = 0;
    for (const SaveFile& save : saves) {
        const std::string place = joined(root, save.parts, save.parts.size() - 1, separator);
        if (!platform.makeFolders(place) ||
            !platform.replaceFile(joined(place, {save.parts.back()}, 1, separator), save.bytes)) {
            ++failed;
        }
    }
    if (failed > 0) {
        tell(platform, intToText(failed) + " 个存档未能写入所选文件夹。", kExportTitle, kMessageStopIcon);
    } else {
        tell(platform, "已导出 " + intToText(static_cast<int>(saves.size())) + " 个存档。", kExportTitle,
             kMessageInformationIcon);
    }
}

void importGameSaves(Application& app) {
    Platform& platform = app.platform();
    GameWindow window(app);
    const Handle pane = window.paneHandle();
    if (pane == 0) return;
    std::string folder;
    if (!platform.chooseFolder(window.handle(), kImportTitle, folder) || folder.empty()) return;
    const char separator = platform.pathStyle().separator;
    std::string root = folder;
    if (lastName(folder, separator) != saves::kSharedObjectsFolder) {
        root = joined(folder, {saves::kSharedObjectsFolder}, 1, separator);
    }
    std::vector<std::vector<std::string>> files;
    if (!platform.folderExists(root) || !platform.listFilesUnder(root, files)) {
        tell(platform, "所选文件夹中没有 #SharedObjects 存档文件夹。", kImportTitle, kMessageStopIcon);
        return;
    }
    std::set<std::string> hosts;
    if (!pageHosts(platform, pane, hosts)) {
        tell(platform, "无法读取当前游戏的存档，没有导入任何存档。", kImportTitle, kMessageStopIcon);
        return;
    }
    // Every .sol file must be in a place a key can name, and every one of the
    // page's hosts a valid save, or nothing is imported. Other sites' saves
    // are counted, never read.
    std::map<std::string, std::string> found;
    int others = 0;
    std::size_t taken = 0;
    for (const std::vector<std::string>& parts : files) {
        const std::string& name = parts.back();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".sol") != 0) continue;
        std::string key;
        std::string bytes;
        BoundedRead read = BoundedRead::Failed;
        if (saves::pathToKey(parts, key)) {
            if (hosts.count(hostOfKey(key)) == 0) {
                ++others;
                continue;
            }
            read = platform.readFileUpTo(joined(root, parts, parts.size(), separator),
                                         saves::kMaxImportBytes - taken, bytes);
        }
        if (read == BoundedRead::TooLarge) {
            tell(platform,
                 "所选文件夹中的存档共超过 " + intToText(static_cast<int>(saves::kMaxImportBytes >> 20)) +
                     " MB，超出了游戏存档的上限，没有导入任何存档。",
                 kImportTitle, kMessageStopIcon);
            return;
        }
        if (read != BoundedRead::Read || !saves::isSharedObjectFile(bytes)) {
            tell(platform, "所选文件夹中有不是有效 Flash 存档的 .sol 文件，没有导入任何存档。", kImportTitle,
                 kMessageStopIcon);
            return;
        }
        taken += bytes.size();
        found[key] = saves::base64Encode(bytes);
    }
    if (found.empty()) {
        if (others > 0) {
            tell(platform,
                 "所选文件夹中的 " + intToText(others) + " 个存档都属于其他网站，没有导入任何存档。",
                 kImportTitle, kMessageInformationIcon);
        } else {
            tell(platform, "所选文件夹中没有存档。", kImportTitle, kMessageInformationIcon);
        }
        return;
    }
    Items current;
    if (!platform.browserReadStorage(pane, current)) {
        tell(platform, "无法读取当前游戏的存档，没有导入任何存档。", kImportTitle, kMessageStopIcon);
        return;
    }
    int replaced = 0;
    for (const auto& item : current) {
        const auto it = found.find(item.first);
        if (it != found.end() && it->second != item.second) ++replaced;
    }
    if (replaced > 0 && !platform.askYesNo(MessageBoxRequest{
                            "游戏已有 " + intToText(replaced) + " 个同名存档，导入会替换它们。是否继续？",
                            kImportTitle, kMessageYesNo | kMessageQuestionIcon})) {
        return;
    }
    const Items items(found.begin(), found.end());
    const bool written = platform.browserWriteStorage(pane, items);
    // The game reads its saves when it loads (and its movies were stopped for the write).
    window.reloadPage();
    if (!written) {
        tell(platform, "存档未能导入。", kImportTitle, kMessageStopIcon);
        return;
    }
    Text said = "已导入 " + intToText(static_cast<int>(items.size())) + " 个存档";
    said += others > 0 ? "；另有 " + intToText(others) + " 个存档属于其他网站，未导入。" : Text("。");
    tell(platform, said, kImportTitle, kMessageInformationIcon);
}

}  // namespace wgs
