// The server side of the WebSocket protocol, as far as the program's socket
// bridge needs it: the opening handshake of a browser's WebSocket (read, then
// answered or refused), and the frames of a connection (the client's read,
// the server's written). No operating system here: the Windows bridge feeds
// it the bytes of its sockets, and the tests and the fuzzer feed it anything.
//
// Everything read comes from a page's script or an engine it drives, so
// every input is treated as hostile: a request head or a frame that breaks
// the protocol is refused, never guessed at, and nothing read is held beyond
// the limits given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wgs::websocket {

// A request head longer than this is refused: a browser's handshake is far
// shorter.
constexpr std::size_t kMaxHeadBytes = 8 * 1024;

// The SHA-1 digest of `bytes` (20 bytes) and the base64 form of bytes,
// which the handshake's answer is made of.
std::string sha1(std::string_view bytes);
std::string base64(std::string_view bytes);

// Where the head of a request ends in `bytes`: just past its empty line, or
// npos while it has not come yet.
std::size_t headEnd(std::string_view bytes);

// A WebSocket opening handshake, as a browser sends it.
struct Handshake {
    std::string path;    // the request target before any '?'
    std::string query;   // after the '?', undecoded ("" without one)
    std::string host;    // the Host header
    std::string origin;  // the Origin header; empty where there is none
    std::string key;     // Sec-WebSocket-Key
};

// The handshake in a request head (up to and including its empty line), or
// nothing where the head is not a WebSocket handshake of protocol version 13:
// a GET of HTTP/1.1 with Host, "Upgrade: websocket", a Connection that
// includes "Upgrade", "Sec-WebSocket-Version: 13" and a key of 16 bytes in
// base64. A header the handshake depends on given twice is refused.
std::optional<Handshake> parseHandshake(std::string_view head);

// The Sec-WebSocket-Accept value for a key.
std::string acceptKey(std::string_view key);
// The 101 answer that opens the WebSocket.
std::string acceptResponse(const Handshake& handshake);
// An HTTP answer that refuses the request, e.g. (403, "Forbidden").
std::string refusal(int status, std::string_view reason);

// The value of `name` in a query ("a=1&b=x%3Ay"), percent-decoded; nothing
// where it is missing, given twice, or badly escaped. A name without "=" has
// the empty value.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

// The scheme and host of an Origin header ("https://host:port"), the host in
// lower case and an IPv6 address without its brackets; nothing where the
// text is not such an origin ("null" included).
struct OriginParts {
    std::string scheme;
    std::string host;
};
std::optional<OriginParts> parseOrigin(std::string_view origin);

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close codes the reader refuses with.
constexpr int kCloseNormal = 1000;
constexpr int kCloseProtocolError = 1002;
constexpr int kCloseTooBig = 1009;
// The code a close frame without a body stands for; never sent.
constexpr int kCloseNoCode = 1005;

// One whole message of the client: text or binary (fragments joined), a
// ping, a pong, or a close with its code and reason.
struct Message {
    Opcode kind = Opcode::Binary;
    std::string payload;  // for a close: its reason
    int closeCode = 0;    // for a close: its code, kCloseNoCode where it gave none
};

// Reads the frames a client sends, in pieces as they arrive. Client frames
// must be masked; control frames are whole and carry at most 125 bytes; a
// data message may come in fragments, between which control frames may
// come; no extension is agreed, so no reserved bit may be set. The first
// fault ends the reading for good: failed() is true and errorCode() says
// which close code answers it (protocol error, or a message beyond the
// limit).
class FrameReader {
public:
    explicit FrameReader(std::size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

    // Reads `size` bytes; the messages they complete are appended to `out`.
    // False once the input has broken the protocol (this call or before).
    bool feed(const char* data, std::size_t size, std::vector<Message>& out);
    bool failed() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }

private:
    bool fail(int code);
    std::size_t maxMessageBytes_;
    std::string buffer_;   // bytes of a frame not yet whole
    std::string message_;  // the fragments of a data message so far
    Opcode messageKind_ = Opcode::Binary;
    bool inMessage_ = false;  // a data message's first fragment came, its last not yet
    int errorCode_ = 0;
};

// A server frame (unmasked, whole) carrying `payload`.
std::string frame(Opcode opcode, std::string_view payload);
// A close frame with `code` and an optional short reason.
std::string closeFrame(int code, std::string_view reason = std::string_view());

}  // namespace wgs::websocket
