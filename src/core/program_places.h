// Where the program keeps its state: the folder of yxq.ini, the game folder
// named on the command line, and the folder of the web engine's data.
//
// A program run from a folder of its own (a build, a copied folder) keeps
// yxq.ini beside itself, as on Windows. An installed program (its file in a
// prefix's bin folder, beside which the prefix's share/webgame-shell is) keeps
// it in the user's configuration folder, whoever runs it, and never writes
// into the prefix. A game folder on the command line holds that game's
// yxq.ini and its web data (logins, saves, cache), so that each game, even two
// accounts of one game, starts from a launcher of its own.
#pragma once

#include <string>
#include <vector>

namespace wgs {

// The folder named on the command line, made absolute against the folder the
// program was started in and without trailing separators; empty when none is
// named. Arguments before "--" that start with '-' are options this program
// does not have and are skipped; the first other argument names the folder.
std::string gameFolderArgument(const std::vector<std::string>& arguments, const std::string& workingFolder,
                               char separator);

// <prefix>/share/webgame-shell when `programFolder` is a prefix's bin folder
// (its last component is "bin"), or empty.
std::string installedDataFolder(const std::string& programFolder, char separator);

// $XDG_CONFIG_HOME/webgame-shell when it is set to an absolute path, otherwise
// <home>/.config/webgame-shell; empty when neither is known.
std::string userConfigFolder(const std::string& configHome, const std::string& home, char separator);

struct StartPlaces {
    std::string configFolder;   // where yxq.ini is read and written
    std::string gameFolder;     // the game folder of the command line, or empty
    std::string webDataFolder;  // the engine's data under it, or empty: the engine's usual folders
};

// What the program uses given where its file is, whether that is an installed
// program, the game folder argument and the user's configuration folder.
StartPlaces decideStartPlaces(const std::string& programFolder, bool installed, const std::string& gameFolder,
                              const std::string& userConfig, char separator);

// The folder under a game folder that holds its web data.
extern const char* const kWebDataFolderName;  // "web-data"

}  // namespace wgs
