// What every backend runs in a page to move its game's saves, in a script
// world of the program's own: there the page's scripts cannot stand in for
// the address reader, the document's methods or the storage's, whatever
// they replace in their own world. Each script is the body of a function;
// the backend gives its arguments as it can.
#pragma once

namespace wgs::pagesaves {

// The name of the program's script world, where an engine names its worlds.
extern const char* const kWorldName;

// The hosts whose saves the page shows, as an array of strings: the page's
// address as the engine holds it (argument `page`), then every Flash
// movie's address in the document and in the frames it may read (those of
// its own origin), resolved as the emulator resolves it. An element the
// emulator has put in place of an <embed> or <object> keeps its attributes
// and parameters. At most `limit` hosts, frames at most eight deep.
extern const char* const kMovieHostsScript;

// Removes the emulator's players from the document: one that is removed
// writes what it holds now, and none is left to write over saves set after.
extern const char* const kStopPlayersScript;

// No game page shows movies of this many hosts; one that names more gets the
// first ones only, and the saves of the rest stay where they are.
inline constexpr int kMaxMovieHosts = 64;

}  // namespace wgs::pagesaves
