// A game's saves on the simulated desktop: one page's local storage held in
// memory, the folder chooser and yes-or-no questions answered from the script.
#include <string>

#include "platform/posix/files.h"
#include "platform/posix/folder_listing.h"
#include "platform/sim/sim_internal.h"

namespace wgs {

bool SimDesktop::canMoveGameSaves() {
    return movesGameSaves;
}

bool SimDesktop::chooseFolder(Handle, const std::string& title, std::string& path) {
    report("chooseFolder " + title);
    if (folderChoices.empty()) return false;
    path = folderChoices.front();
    folderChoices.erase(folderChoices.begin());
    return !path.empty();
}

bool SimDesktop::askYesNo(const MessageBoxRequest& request) {
    questions.push_back(request);
    report("askYesNo " + request.caption);
    if (yesNoAnswers.empty()) return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.erase(yesNoAnswers.begin());
    return yes;
}

bool SimDesktop::listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) {
    const std::string host = hostPath(folder);
    return !host.empty() && posix::listRegularFiles(host, files);
}

BoundedRead SimDesktop::readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    report("readFileUpTo " + path);
    bytes.clear();
    const std::string host = hostPath(path);
    return host.empty() ? BoundedRead::Failed : posix::readFileUpTo(host, maxBytes, bytes);
}

bool SimDesktop::browserMovieHosts(Handle browser, std::vector<std::string>& hosts) {
    require(browser);
    hosts.clear();
    if (failMovieHosts) return false;
    hosts = movieHosts;
    return true;
}

bool SimDesktop::browserReadStorage(Handle browser, std::vector<std::pair<std::string, std::string>>& items) {
    require(browser);
    items.assign(pageStorage.begin(), pageStorage.end());
    return !failStorageReads;
}

bool SimDesktop::browserWriteStorage(Handle browser,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    require(browser);
    if (failStorageWrites) return false;
    ++storageWrites;
    for (const auto& item : items) pageStorage[item.first] = item.second;
    return true;
}

}  // namespace wgs
