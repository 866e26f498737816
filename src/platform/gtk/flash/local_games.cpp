#include "platform/gtk/flash/local_games.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/gtk/report_error.h"

namespace wgs::flash {
namespace {

// The first path segment under which a folder's SWF files get a page of
// their own. A dot name, so that it cannot clash with an ordinary game file.
constexpr const char* kSwfPageSegment = ".swf-page";

// The file in the engine's data folder that keeps the key of the tokens.
constexpr const char* kKeyFileName = "local-games.key";
// Random bytes in a new key, and hex digits in a token (128 bits of the hash).
constexpr size_t kKeyBytes = 32;
constexpr size_t kTokenDigits = 32;

struct GFreeString {
    char* p;
    explicit GFreeString(char* s) : p(s) {}
    ~GFreeString() { g_free(p); }
    GFreeString(const GFreeString&) = delete;
    GFreeString& operator=(const GFreeString&) = delete;
    std::string str() const { return p != nullptr ? std::string(p) : std::string(); }
};

bool startsWithNoCase(const std::string& s, const char* prefix) {
    return g_ascii_strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string escapeSegment(const std::string& raw) {
    return GFreeString(g_uri_escape_string(raw.c_str(), nullptr, FALSE)).str();
}

std::string localGamePrefix() {
    return std::string(kLocalGameScheme) + "://";
}

// Splits "<scheme>://host/path?query#fragment" after the scheme into its parts.
struct UriParts {
    std::string host, path, query, fragment;
    bool hasQuery = false, hasFragment = false;
};

// Moves the fragment and the query of an address into `parts`; returns what
// comes before them.
std::string cutQueryAndFragment(std::string s, UriParts& parts) {
    const size_t hash = s.find('#');
    if (hash != std::string::npos) {
        parts.hasFragment = true;
        parts.fragment = s.substr(hash + 1);
        s.erase(hash);
    }
    const size_t question = s.find('?');
    if (question != std::string::npos) {
        parts.hasQuery = true;
        parts.query = s.substr(question + 1);
        s.erase(question);
    }
    return s;
}

UriParts splitAfterScheme(const std::string& rest) {
    UriParts parts;
    const std::string s = cutQueryAndFragment(rest, parts);
    size_t slash = s.find('/');
    parts.host = s.substr(0, slash);
    parts.path = slash == std::string::npos ? std::string() : s.substr(slash);
    return parts;
}

std::string querySuffix(const UriParts& parts) {
    std::string s;
    if (parts.hasQuery) s += "?" + parts.query;
    if (parts.hasFragment) s += "#" + parts.fragment;
    return s;
}

// The unescaped segments of an escaped absolute path, or false when one of
// them would leave the folder or smuggle a separator or a zero byte in.
bool pathSegments(const std::string& escapedPath, std::vector<std::string>& segments) {
    size_t start = 0;
    while (start <= escapedPath.size()) {
        size_t end = escapedPath.find('/', start);
        if (end == std::string::npos) end = escapedPath.size();
        std::string piece = escapedPath.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        char* raw = g_uri_unescape_segment(piece.c_str(), nullptr, "/");
        if (raw == nullptr) return false;
        std::string segment(raw);
        g_free(raw);
        if (segment == "." || segment == "..") return false;
        segments.push_back(segment);
    }
    return true;
}

// The path with every symbolic link resolved, or "" when it does not exist.
std::string realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string s = real;
    ::free(real);
    return s;
}

std::string htmlEscape(const std::string& text) {
    return GFreeString(g_markup_escape_text(text.c_str(), -1)).str();
}

std::string swfPage(const std::vector<std::string>& swfSegments, const UriParts& parts) {
    std::string src;
    for (const std::string& s : swfSegments) src += "/" + escapeSegment(s);
    if (parts.hasQuery) src += "?" + parts.query;
    std::string title = GFreeString(g_filename_display_name(swfSegments.back().c_str())).str();
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title><style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}"
           "</style></head>\n<body><embed src=\"" +
           htmlEscape(src) +
           "\" type=\"application/x-shockwave-flash\" width=\"100%\" height=\"100%\"></body></html>\n";
}

// `count` bytes from the system's random source.
std::string randomBytes(size_t count) {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(&bytes[done], count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Never without a source on Linux since 3.17; should it fail, GLib's
    // generator still keeps the tokens unguessable for a page.
    for (; done < count; ++done) bytes[done] = static_cast<char>(g_random_int_range(0, 256));
    return bytes;
}

std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : bytes) {
        hex += kDigits[ch >> 4];
        hex += kDigits[ch & 15];
    }
    return hex;
}

// A key as the key file holds it: hex digits, at least a token's worth.
bool isKey(const std::string& text) {
    if (text.size() < kTokenDigits) return false;
    for (char ch : text) {
        if (!g_ascii_isxdigit(ch)) return false;
    }
    return true;
}

enum class KeyFile { Missing, Read, Unusable };

KeyFile readKeyFile(const std::string& path, std::string& key) {
    gchar* contents = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &size, &error)) {
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        if (!missing) gtkbackend::reportError("cannot read the key of local games' origins", error);
        if (missing) g_error_free(error);
        return missing ? KeyFile::Missing : KeyFile::Unusable;
    }
    std::string text(contents, size);
    g_free(contents);
    while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
    if (!isKey(text)) {
        std::fprintf(stderr, "webgame-shell: %s holds no key; local games' saves last one run\n",
                     path.c_str());
        return KeyFile::Unusable;
    }
    key = text;
    return KeyFile::Read;
}

}  // namespace

LocalGameFolders::LocalGameFolders(const std::string& key)
    : LocalGameFolders(std::function<std::string()>([key] { return key; })) {}

LocalGameFolders::LocalGameFolders(std::function<std::string()> keySource)
    : keySource_(std::move(keySource)) {}

std::string LocalGameFolders::tokenFor(const std::string& folder, const std::string& game) {
    if (!keyKnown_) {
        key_ = keySource_ ? keySource_() : std::string();
        if (key_.empty()) key_ = randomBytes(kKeyBytes);
        keyKnown_ = true;
    }
    // A folder that holds everything of the user's is no game's folder: its
    // game is served alone. Each game there gets an origin of its own.
    const std::string real = realPath(folder);
    const bool whole = real == "/" || real == realPath(g_get_home_dir());
    // The folder as it really is: named through a link it is the same game,
    // with the same saves.
    const std::string named = real.empty() ? folder : real;
    const std::string what = whole ? "alone:" + named + "/" + game : "folder:" + named;
    gchar* hash =
        g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key_.data()), key_.size(),
                                reinterpret_cast<const guchar*>(what.data()), what.size());
    const std::string token = std::string(hash).substr(0, kTokenDigits);
    g_free(hash);
    // The first name given for a folder is the one reported back.
    folderByToken_.emplace(token, Folder{folder, whole ? game : std::string()});
    return token;
}

std::string localGameKey(const std::string& folder) {
    const std::string path = folder + "/" + kKeyFileName;
    std::string key;
    KeyFile found = readKeyFile(path, key);
    if (found != KeyFile::Missing) return key;
    // A key once stored is never replaced: the saves of every local game
    // hang on it. A new one is written whole under a name of its own and
    // then linked into place, so that a second program starting at the same
    // moment reads either no key or the whole one, and the first one linked
    // is the key of both.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "webgame-shell: cannot make %s; local games' saves last one run\n",
                     folder.c_str());
        return std::string();
    }
    std::string temporary = folder + "/.local-games.key.XXXXXX";
    const int fd = g_mkstemp_full(&temporary[0], O_WRONLY, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "webgame-shell: cannot store a key in %s; local games' saves last one run\n",
                     folder.c_str());
        return std::string();
    }
    const std::string fresh = hexOf(randomBytes(kKeyBytes));
    const std::string line = fresh + "\n";
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    g_unlink(temporary.c_str());
    if (linked) return fresh;
    if (written && linkError == EEXIST && readKeyFile(path, key) == KeyFile::Read) return key;
    std::fprintf(stderr, "webgame-shell: cannot store a key in %s; local games' saves last one run\n",
                 folder.c_str());
    return std::string();
}

std::string LocalGameFolders::tokenOf(const std::string& address) {
    const std::string prefix = localGamePrefix();
    if (!startsWithNoCase(address, prefix.c_str())) return std::string();
    const std::string rest = address.substr(prefix.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

std::string LocalGameFolders::addressFor(const std::string& address) {
    std::string path;
    UriParts parts;
    if (!address.empty() && address[0] == '/') {
        // A plain path: every byte belongs to the file name, '?' and '#' too.
        path = address;
    } else if (startsWithNoCase(address, "file:")) {
        // The engine keeps the query and fragment of a file address; so do we.
        const std::string bare = cutQueryAndFragment(address, parts);
        char* host = nullptr;
        char* filename = g_filename_from_uri(bare.c_str(), &host, nullptr);
        GFreeString ownedHost(host), ownedName(filename);
        if (filename == nullptr) return address;
        if (host != nullptr && g_ascii_strcasecmp(host, "localhost") != 0) return address;
        path = filename;
    } else {
        return address;
    }
    if (path.back() == '/' || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return address;
    std::string canonical = GFreeString(g_canonicalize_filename(path.c_str(), "/")).str();
    std::string folder = GFreeString(g_path_get_dirname(canonical.c_str())).str();
    std::string name = GFreeString(g_path_get_basename(canonical.c_str())).str();
    std::string result = localGamePrefix() + tokenFor(folder, name) + "/";
    if (endsWithNoCase(name, ".swf")) result += std::string(kSwfPageSegment) + "/";
    return result + escapeSegment(name) + querySuffix(parts);
}

std::string LocalGameFolders::fileAddressOf(const std::string& engineAddress) const {
    std::string prefix = localGamePrefix();
    if (!startsWithNoCase(engineAddress, prefix.c_str())) return engineAddress;
    std::string rest = engineAddress.substr(prefix.size());
    size_t hostEnd = rest.find_first_of("/?#");
    std::string token = rest.substr(0, hostEnd);
    auto found = folderByToken_.find(token);
    if (found == folderByToken_.end()) return engineAddress;
    std::string tail = hostEnd == std::string::npos ? std::string() : rest.substr(hostEnd);
    std::string page = std::string("/") + kSwfPageSegment + "/";
    if (tail.compare(0, page.size(), page) == 0) tail.erase(0, page.size() - 1);
    if (tail.empty() || tail[0] != '/') tail.insert(0, "/");
    std::string folderUri =
        GFreeString(g_filename_to_uri(found->second.path.c_str(), nullptr, nullptr)).str();
    if (!folderUri.empty() && folderUri.back() == '/') folderUri.pop_back();
    return folderUri + tail;
}

LocalGameResource LocalGameFolders::resolve(const std::string& requestUri) const {
    LocalGameResource resource;
    std::string prefix = localGamePrefix();
    if (!startsWithNoCase(requestUri, prefix.c_str())) return resource;
    UriParts parts = splitAfterScheme(requestUri.substr(prefix.size()));
    auto found = folderByToken_.find(parts.host);
    if (found == folderByToken_.end()) return resource;
    std::vector<std::string> segments;
    if (!pathSegments(parts.path, segments) || segments.empty()) return resource;
    bool page = segments.front() == kSwfPageSegment;
    if (page) segments.erase(segments.begin());
    if (segments.empty()) return resource;
    const Folder& folder = found->second;
    if (!folder.only.empty() && (segments.size() != 1 || segments.front() != folder.only)) return resource;
    std::string path = folder.path;
    for (const std::string& s : segments) {
        // Hidden names are the user's settings and keys, never a game's.
        if (s.empty() || s[0] == '.') return resource;
        if (path.empty() || path.back() != '/') path += '/';
        path += s;
    }
    // What the path really names must lie inside the folder: a link that
    // leads out of it serves nothing.
    const std::string real = realPath(path);
    const std::string root = realPath(folder.path);
    if (real.empty() || root.empty() || real.compare(0, root.size(), root) != 0 ||
        (root != "/" && real.size() > root.size() && real[root.size()] != '/')) {
        return resource;
    }
    // Nor may a link lead to a hidden name inside it.
    if (real.find("/.", root.size()) != std::string::npos) return resource;
    if (!g_file_test(real.c_str(), G_FILE_TEST_IS_REGULAR)) return resource;
    resource.origin = prefix + parts.host;
    if (page) {
        if (!endsWithNoCase(segments.back(), ".swf")) return resource;
        resource.kind = LocalGameResource::Kind::SwfPage;
        resource.html = swfPage(segments, parts);
        resource.contentType = "text/html";
        return resource;
    }
    resource.kind = LocalGameResource::Kind::File;
    resource.path = real;
    resource.contentType = contentTypeForName(segments.back());
    return resource;
}

std::string contentTypeForName(const std::string& name) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".xhtml", "application/xhtml+xml"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".xml", "text/xml"},
        {".txt", "text/plain"},
        {".swf", "application/x-shockwave-flash"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
    };
    for (const auto& t : kTypes) {
        if (endsWithNoCase(name, t.extension)) return t.type;
    }
    return "application/octet-stream";
}

}  // namespace wgs::flash
