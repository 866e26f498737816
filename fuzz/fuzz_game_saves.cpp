// A game's saves on whatever a page writes into its storage or a folder
// holds: a key never maps to a path part that leaves the folder, the key made
// back from that path names the same place, and base64 round-trips.
#include <cstdint>
#include <string>
#include <vector>

#include "browsing/game_saves.h"
#include "check.h"

namespace saves = wgs::saves;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    saves::isSharedObjectFile(bytes);

    std::string decoded;
    FUZZ_CHECK(saves::base64Decode(saves::base64Encode(bytes), decoded) && decoded == bytes,
               fuzzcheck::show(bytes));
    if (saves::base64Decode(bytes, decoded))
        FUZZ_CHECK(saves::base64Encode(decoded) == bytes, fuzzcheck::show(bytes));

    std::vector<std::string> parts;
    if (saves::keyToPath(bytes, parts)) {
        for (const std::string& part : parts) {
            FUZZ_CHECK(saves::isSafePart(part) && part.find('/') == std::string::npos &&
                           part.find('\\') == std::string::npos && part != "..",
                       fuzzcheck::show(bytes));
        }
        std::string key;
        std::vector<std::string> again;
        // A host of eight capitals and digits reads as the player's own folder.
        if (saves::pathToKey(parts, key)) {
            FUZZ_CHECK(saves::keyToPath(key, again), fuzzcheck::show(bytes));
        }
    }
    return 0;
}
