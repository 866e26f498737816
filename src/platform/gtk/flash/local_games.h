// Local games: HTML and SWF files on the user's disk, served to the web view
// through a scheme of our own instead of file://, because the Flash emulator
// refuses to play anything from a file:// page.
//
// A local address (file:///dir/game.swf, or the plain path /dir/game.swf)
// becomes local-game://<token>/game.swf, where <token> stands for the folder
// /dir: the page sees that folder, and only that folder, as its origin, so
// relative links, frames and the SWF's own files resolve inside it. The token
// is the same at every start, so that what the game keeps in its origin's
// storage (the Flash emulator's saves among it) is there again next time. A plain
// .swf address gets a small page of its own that embeds the file. The reverse
// mapping gives the file:// form back, so the pane reports the address the
// way the user knows it.
//
// Addresses here are UTF-8 URIs as the engine takes them; the paths they name
// are the file system's own bytes.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace wgs::flash {

inline constexpr const char* kLocalGameScheme = "local-game";

// What a request for a local-game address resolves to.
struct LocalGameResource {
    enum class Kind { Missing, File, SwfPage };
    Kind kind = Kind::Missing;
    std::string path;         // File: the file to serve (file system bytes)
    std::string html;         // SwfPage: the page that embeds the SWF
    std::string contentType;  // File and SwfPage
    std::string origin;       // File and SwfPage: the folder's origin, local-game://<token>
};

// The folders handed out as local-game origins, each under a token that is a
// keyed hash of the folder: the same folder gets the same token under the
// same key, and without the key a page cannot tell the token of any folder,
// so it cannot guess its way into another folder's files or storage. Only
// the folders given to addressFor in this run are served at all.
//
// A game sees its folder and nothing else: only regular files whose real path
// (symbolic links resolved) lies inside the folder are served, never a hidden
// file or anything in a hidden folder (a name that starts with a dot), and a
// game that lies directly in the home folder or the root is served alone.
class LocalGameFolders {
public:
    // Tokens made with `key` (any bytes; the longer the better, 32 random
    // bytes are plenty). An empty key: a random one that lasts this object's
    // life, so that origins change at every start.
    explicit LocalGameFolders(const std::string& key = std::string());
    // The key asked of `keySource` when the first local game is opened, so
    // that a player who never opens one costs no file and no work at start.
    explicit LocalGameFolders(std::function<std::string()> keySource);

    // The address to load for an address the user gave: a file:// address of
    // this machine or an absolute path becomes a local-game address;
    // everything else (web addresses, the empty address, relative text,
    // folders) is returned unchanged.
    std::string addressFor(const std::string& address);

    // The file:// form of a local-game address made by addressFor; any other
    // address is returned unchanged.
    std::string fileAddressOf(const std::string& engineAddress) const;

    // Resolves a request URI of the local-game scheme. Unknown folders, paths
    // that climb out of the folder, hidden names, links that lead out of it
    // and files that do not exist are Missing.
    LocalGameResource resolve(const std::string& requestUri) const;

    // The token of a local-game address ("" for any other address).
    static std::string tokenOf(const std::string& address);

private:
    struct Folder {
        std::string path;  // as the user named it, for the addresses reported back
        std::string only;  // the home folder or the root: the one file served from it
    };
    std::string tokenFor(const std::string& folder, const std::string& game);

    std::function<std::string()> keySource_;
    std::string key_;
    bool keyKnown_ = false;
    std::map<std::string, Folder> folderByToken_;
};

// The key of the local-game tokens kept in `folder` (the engine's data folder,
// beside the storage it opens the way to): read from the file kept there, or
// made of fresh random bytes and stored there (readable by the user alone)
// when there is none. Empty when it can be neither read nor stored: then
// origins last one run only, and saves with them.
std::string localGameKey(const std::string& folder);

// The MIME type served for a file name, from its extension.
std::string contentTypeForName(const std::string& name);

}  // namespace wgs::flash
