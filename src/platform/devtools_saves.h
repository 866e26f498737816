// A game's saves in a page of a Chromium engine, reached through the
// engine's DevTools protocol, where the page's scripts cannot stand in for
// what the program reads or writes: the page's origin from the engine's own
// frame tree, its local storage through the protocol's storage domain, and
// the movies it shows and its players through scripts in a world of the
// program's own (page_saves.h), created for the page's top frame. The
// backend only carries each call to its engine and back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wgs::devtools {

// Calls one method of the protocol with its parameters (a JSON object) and
// gives its result (a JSON object), both UTF-8; false when the engine
// answered with an error, or did not answer in time.
using Call = std::function<bool(const std::string& method, const std::string& params, std::string& result)>;

// The most text of one answer the program reads. A page's local storage,
// the largest answer, holds 10 MiB in the engine; its JSON stays far below
// unless the page filled it with control characters, which no save holds.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

using Items = std::vector<std::pair<std::string, std::string>>;

// Platform::browserMovieHosts: the hosts of `pageAddress` (as the engine
// holds it) and of the movies the page shows.
bool movieHosts(const Call& call, const std::string& pageAddress, std::vector<std::string>& hosts);

// Platform::browserReadStorage: every item of the local storage of the
// page's origin.
bool readStorage(const Call& call, Items& items);

// Platform::browserWriteStorage: the page's players stopped, then every item
// set; where one cannot be set (a full storage, an answer that never came),
// the ones set before it go back to what they were, and the result is false.
// Items that are not UTF-8 are refused before anything changes.
bool writeStorage(const Call& call, const Items& items);

}  // namespace wgs::devtools
