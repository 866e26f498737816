// One line on standard error for a failure that GLib, GIO or WebKit reported
// and the program goes on without: what was being done, and the reason.
#pragma once

#include <glib.h>

#include <cstdio>

namespace wgs::gtkbackend {

// Writes "webgame-shell: <what>: <reason>" and frees the error. Nothing is
// written for a null error.
inline void reportError(const char* what, GError* error) {
    if (error == nullptr) return;
    std::fprintf(stderr, "webgame-shell: %s: %s\n", what, error->message);
    g_error_free(error);
}

}  // namespace wgs::gtkbackend
