#include "platform/flash/websocket_frames.h"

#include <array>

namespace wgs::websocket {
namespace {

std::uint32_t rotl(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

char lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value lists `token` (case aside).
bool listsToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (sameText(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

int base64Digit(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

// A key is 16 bytes in base64: 22 digits and "==", the last digit's unused
// bits zero.
bool isKey(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (std::size_t i = 0; i < 22; ++i) {
        if (base64Digit(key[i]) < 0) return false;
    }
    return (base64Digit(key[21]) & 0x0F) == 0;
}

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::string sha1(std::string_view bytes) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string data(bytes);
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    data += static_cast<char>(0x80);
    while (data.size() % 64 != 56) data += '\0';
    for (int i = 7; i >= 0; --i) data += static_cast<char>((bits >> (i * 8)) & 0xFF);
    for (std::size_t block = 0; block < data.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + block + i * 4);
            w[i] =
                (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t next = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (std::uint32_t word : h) {
        for (int i = 3; i >= 0; --i) digest += static_cast<char>((word >> (i * 8)) & 0xFF);
    }
    return digest;
}

std::string base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::size_t headEnd(std::string_view bytes) {
    const std::size_t at = bytes.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

std::optional<Handshake> parseHandshake(std::string_view head) {
    if (head.size() > kMaxHeadBytes) return std::nullopt;
    const std::size_t end = headEnd(head);
    if (end != head.size()) return std::nullopt;
    head.remove_suffix(2);  // the empty line; every line below ends with CRLF
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    if (requestLine.substr(0, 4) != "GET ") return std::nullopt;
    const std::string_view rest = requestLine.substr(4);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || rest.substr(space + 1) != "HTTP/1.1") return std::nullopt;
    const std::string_view target = rest.substr(0, space);
    if (target.empty() || target.front() != '/') return std::nullopt;
    for (char ch : target) {
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F)
            return std::nullopt;
    }
    Handshake handshake;
    const std::size_t question = target.find('?');
    handshake.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) handshake.query = std::string(target.substr(question + 1));

    int hosts = 0, origins = 0, keys = 0, versions = 0, upgrades = 0;
    bool upgradeIsWebSocket = false, connectionUpgrades = false, version13 = false;
    for (std::size_t start = lineEnd + 2; start < head.size();) {
        std::size_t stop = head.find("\r\n", start);
        if (stop == std::string_view::npos) stop = head.size();
        const std::string_view line = head.substr(start, stop - start);
        start = stop + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        for (char ch : name) {
            // A name is a token: no space before the colon, no control bytes.
            if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F)
                return std::nullopt;
        }
        const std::string_view value = trim(line.substr(colon + 1));
        for (char ch : value) {
            if (ch == '\r' || ch == '\n' || ch == '\0') return std::nullopt;
        }
        if (sameText(name, "Host")) {
            ++hosts;
            handshake.host = std::string(value);
        } else if (sameText(name, "Origin")) {
            ++origins;
            handshake.origin = std::string(value);
        } else if (sameText(name, "Sec-WebSocket-Key")) {
            ++keys;
            handshake.key = std::string(value);
        } else if (sameText(name, "Sec-WebSocket-Version")) {
            ++versions;
            version13 = value == "13";
        } else if (sameText(name, "Upgrade")) {
            ++upgrades;
            upgradeIsWebSocket = listsToken(value, "websocket");
        } else if (sameText(name, "Connection")) {
            connectionUpgrades = connectionUpgrades || listsToken(value, "Upgrade");
        }
    }
    if (hosts != 1 || handshake.host.empty() || origins > 1 || keys != 1 || versions != 1 || upgrades != 1)
        return std::nullopt;
    if (!upgradeIsWebSocket || !connectionUpgrades || !version13 || !isKey(handshake.key))
        return std::nullopt;
    return handshake;
}

std::string acceptKey(std::string_view key) {
    return base64(sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

std::string acceptResponse(const Handshake& handshake) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptKey(handshake.key) + "\r\n\r\n";
}

std::string refusal(int status, std::string_view reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    std::optional<std::string> found;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        const auto key = percentDecoded(pair.substr(0, equals));
        if (key && *key == name) {
            if (found) return std::nullopt;
            auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                          : percentDecoded(pair.substr(equals + 1));
            if (!value) return std::nullopt;
            found = std::move(value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return found;
}

std::optional<OriginParts> parseOrigin(std::string_view origin) {
    const std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    OriginParts parts;
    for (char ch : origin.substr(0, separator)) {
        const char c = lower(ch);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
        parts.scheme += c;
    }
    std::string_view rest = origin.substr(separator + 3);
    // An origin is scheme, host and port: no user, path, query or fragment.
    if (rest.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
        for (char ch : rest.substr(1)) {
            if (ch < '0' || ch > '9') return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (char ch : host) {
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F)
            return std::nullopt;
        parts.host += lower(ch);
    }
    return parts;
}

bool FrameReader::fail(int code) {
    errorCode_ = code;
    buffer_.clear();
    message_.clear();
    return false;
}

bool FrameReader::feed(const char* data, std::size_t size, std::vector<Message>& out) {
    if (failed()) return false;
    buffer_.append(data, size);
    std::size_t used = 0;
    while (true) {
        const std::string_view bytes(buffer_.data() + used, buffer_.size() - used);
        if (bytes.size() < 2) break;
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        const bool fin = (b0 & 0x80) != 0;
        const int opcode = b0 & 0x0F;
        if ((b0 & 0x70) != 0) return fail(kCloseProtocolError);  // no extension was agreed
        if ((b1 & 0x80) == 0) return fail(kCloseProtocolError);  // a client masks every frame
        const bool control = (opcode & 0x08) != 0;
        if (opcode != 0x0 && opcode != 0x1 && opcode != 0x2 && opcode != 0x8 && opcode != 0x9 &&
            opcode != 0xA)
            return fail(kCloseProtocolError);
        std::uint64_t length = b1 & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (bytes.size() < 4) break;
            length = (std::uint64_t{static_cast<unsigned char>(bytes[2])} << 8) |
                     static_cast<unsigned char>(bytes[3]);
            header = 4;
            if (length < 126) return fail(kCloseProtocolError);  // not the shortest form
        } else if (length == 127) {
            if (bytes.size() < 10) break;
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
            header = 10;
            if (length >> 63 != 0 || length <= 0xFFFF) return fail(kCloseProtocolError);
        }
        if (control && (!fin || length > 125)) return fail(kCloseProtocolError);
        if (!control) {
            if (opcode == 0x0 && !inMessage_) return fail(kCloseProtocolError);
            if (opcode != 0x0 && inMessage_) return fail(kCloseProtocolError);
            // Checked before the payload is waited for: nothing beyond the
            // limit is ever held.
            if (length > maxMessageBytes_ - message_.size()) return fail(kCloseTooBig);
        }
        const std::size_t total = header + 4 + static_cast<std::size_t>(length);
        if (bytes.size() < total) break;
        const char* mask = bytes.data() + header;
        std::string payload(bytes.substr(header + 4, static_cast<std::size_t>(length)));
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        used += total;
        if (control) {
            Message message;
            message.kind = static_cast<Opcode>(opcode);
            if (message.kind == Opcode::Close) {
                if (payload.size() == 1) return fail(kCloseProtocolError);
                if (payload.empty()) {
                    message.closeCode = kCloseNoCode;
                } else {
                    const int code = (static_cast<unsigned char>(payload[0]) << 8) |
                                     static_cast<unsigned char>(payload[1]);
                    // Codes a peer may send: the defined ones and those of
                    // libraries and applications.
                    const bool valid = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                                       (code >= 3000 && code <= 4999);
                    if (!valid) return fail(kCloseProtocolError);
                    message.closeCode = code;
                    message.payload = payload.substr(2);
                }
            } else {
                message.payload = std::move(payload);
            }
            out.push_back(std::move(message));
            continue;
        }
        if (opcode != 0x0) {
            messageKind_ = static_cast<Opcode>(opcode);
            inMessage_ = true;
        }
        message_ += payload;
        if (fin) {
            Message message;
            message.kind = messageKind_;
            message.payload.swap(message_);
            inMessage_ = false;
            out.push_back(std::move(message));
        }
    }
    buffer_.erase(0, used);
    return true;
}

std::string frame(Opcode opcode, std::string_view payload) {
    std::string out;
    out += static_cast<char>(0x80 | static_cast<int>(opcode));
    const std::uint64_t length = payload.size();
    if (length < 126) {
        out += static_cast<char>(length);
    } else if (length <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>((length >> 8) & 0xFF);
        out += static_cast<char>(length & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int i = 7; i >= 0; --i) out += static_cast<char>((length >> (i * 8)) & 0xFF);
    }
    out += payload;
    return out;
}

std::string closeFrame(int code, std::string_view reason) {
    std::string body;
    body += static_cast<char>((code >> 8) & 0xFF);
    body += static_cast<char>(code & 0xFF);
    body += reason.substr(0, 123);
    return frame(Opcode::Close, body);
}

}  // namespace wgs::websocket
