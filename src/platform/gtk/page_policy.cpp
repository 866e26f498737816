#include "platform/gtk/page_policy.h"

#include <glib.h>

namespace wgs::gtkbackend {

namespace {

// The scheme of an address in lower case, "" when it has none.
std::string schemeOf(const std::string& uri) {
    char* scheme = g_uri_parse_scheme(uri.c_str());
    if (scheme == nullptr) return std::string();
    gchar* lower = g_ascii_strdown(scheme, -1);
    std::string s = lower;
    g_free(lower);
    g_free(scheme);
    return s;
}

}  // namespace

bool mayNavigateTo(const std::string& uri) {
    const std::string scheme = schemeOf(uri);
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" ||
           scheme == "blob" || scheme == "local-game";
}

bool mayOpenWindowFor(const std::string& uri) {
    if (uri.empty() || g_ascii_strcasecmp(uri.c_str(), "about:blank") == 0) return true;
    const std::string scheme = schemeOf(uri);
    return scheme == "http" || scheme == "https";
}

}  // namespace wgs::gtkbackend
