#include "platform/gtk/flash/scheme_response.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/gtk/report_error.h"

namespace wgs::flash {

void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& type,
             const std::string& allowedOrigin) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // The emulator fetches its WebAssembly and movies with CORS, and the engine
    // takes even a custom scheme's own origin for another one.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", allowedOrigin.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void respondNotFound(WebKitURISchemeRequest* request) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void respondWithFile(WebKitURISchemeRequest* request, const std::string& path, const std::string& type,
                     const std::string& allowedOrigin) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    GFileInputStream* stream = info != nullptr ? g_file_read(file, nullptr, &error) : nullptr;
    if (stream == nullptr) {
        const std::string what = "cannot serve " + path;
        gtkbackend::reportError(what.c_str(), error);
        respondNotFound(request);
    } else {
        respond(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), type, allowedOrigin);
        g_object_unref(stream);
    }
    if (info != nullptr) g_object_unref(info);
    g_object_unref(file);
}

void respondWithPage(WebKitURISchemeRequest* request, const std::string& html, const std::string& type,
                     const std::string& allowedOrigin) {
    GBytes* bytes = g_bytes_new(html.data(), html.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    respond(request, stream, static_cast<gint64>(html.size()), type + "; charset=utf-8", allowedOrigin);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace wgs::flash
