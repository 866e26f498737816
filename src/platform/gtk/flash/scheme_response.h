// Answers to requests of the program's own URI schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace wgs::flash {

// A 200 answer with the stream's `size` bytes, the content type, and the CORS
// origin allowed to read it ("*" for every origin).
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& type,
             const std::string& allowedOrigin);
// The answer for anything the scheme does not serve.
void respondNotFound(WebKitURISchemeRequest* request);
// A file of the disk, or not found (with a line on standard error) when it
// cannot be read.
void respondWithFile(WebKitURISchemeRequest* request, const std::string& path, const std::string& type,
                     const std::string& allowedOrigin);
// A page made by the program, UTF-8.
void respondWithPage(WebKitURISchemeRequest* request, const std::string& html, const std::string& type,
                     const std::string& allowedOrigin);

}  // namespace wgs::flash
