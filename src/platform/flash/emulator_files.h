// The Flash emulator's files as a program serves them to pages under a host
// of its own: which addresses name one of them, and with what content type.
// Only the files a page loads are ever served (the emulator's scripts and
// its WebAssembly), each by its exact name in the emulator's package, and
// nothing else under that host.
#pragma once

#include <optional>
#include <string>

namespace wgs::emulatorfiles {

// The content type of a file the emulator loads, by its name; empty for
// any other file (source maps, licences, the package's metadata), which is
// not served. The WebAssembly's type is the one streaming compilation takes.
std::string contentTypeOf(const std::string& name);

// Whether `name` is a name the emulator's package could hold as a file a
// page loads: letters, digits, '.', '-' and '_', not starting with a dot, of
// a served type, at most 128 characters.
bool isServedName(const std::string& name);

// The file `address` asks for under `origin` (e.g.
// "https://ruffle.webgame-shell.example/"): the path's one segment, its
// query and fragment left aside; nothing where the address is not under the
// origin or the segment is not a served name (further segments, escapes and
// dot segments included).
std::optional<std::string> fileOfAddress(const std::string& address, const std::string& origin);

// Whether a file of this name may be kept by the engine's cache for good:
// the emulator's chunks and WebAssembly are named after their content; its
// entry script, ruffle.js, is not, and is asked for again each time.
bool namedAfterContent(const std::string& name);

}  // namespace wgs::emulatorfiles
