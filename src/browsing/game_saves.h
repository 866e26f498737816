// A game's Flash saves as files in the layout the stand-alone player used
// (`#SharedObjects/<host>/<path of the movie>/<name>.sol`) and as the items
// the emulator keeps in the page's local storage: the key is the movie's
// host, the path of its address and the save's name joined by single '/'
// ("www.example.com/flash/game.swf/save"), the value the base64 of the same
// `.sol` bytes.
//
// Both sides are untrusted: a page writes whatever keys it likes into its
// storage, and a folder being imported may come from anywhere. Nothing here
// yields a path that leaves the folder it is joined to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wgs::saves {

// The folder every layout keeps its saves under.
extern const char* const kSharedObjectsFolder;

// The most bytes the saves taken in by one import may hold, all together (a
// single save included). The stand-alone player let a site keep at most
// 10 MB short of no limit at all, and a page's local storage, where all of a
// game's saves go, holds less than that in every engine the program uses
// (WebKit's takes 5 MiB of keys and values), so a larger folder of one site
// could never become the game's saves.
constexpr std::size_t kMaxImportBytes = 10 * 1024 * 1024;

// Whether `bytes` is one whole local shared object: the 0x00 0xBF mark, a
// big-endian length that counts exactly the bytes after it, the "TCSO" tag and
// its fixed bytes, a name and a known data format (AMF0 or AMF3).
bool isSharedObjectFile(const std::string& bytes);

std::string base64Encode(const std::string& bytes);
// False when `text` is not canonical padded base64 (whitespace is refused too).
bool base64Decode(const std::string& text, std::string& bytes);

// A storage key as the parts of a relative file path under
// kSharedObjectsFolder: the host, the movie's path segments, then the save's
// file name with ".sol". False when the key is not a save's key that maps to
// a safe path (no empty host or name, no "." or "..", no backslash, colon or
// control character in any part).
bool keyToPath(const std::string& key, std::vector<std::string>& parts);

// The parts of a path under kSharedObjectsFolder (as found on disk) as the
// storage key the emulator reads. The stand-alone player's layout has one
// more folder first, a random name of its own of eight capitals and digits,
// which no host can be (hosts are lower case in addresses); it is skipped.
// False when the path is not a `.sol` file of a host or any part is unsafe.
bool pathToKey(std::vector<std::string> parts, std::string& key);

// Whether one name may be a folder or file name in a written path.
bool isSafePart(const std::string& part);

}  // namespace wgs::saves
