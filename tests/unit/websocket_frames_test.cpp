// The socket bridge's side of the WebSocket protocol: the handshake it
// accepts from a browser and the one it refuses, and the client frames it
// reads, every fault of the protocol ending the reading instead of being
// guessed at.
#include "platform/flash/websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wgs::websocket {
namespace {

// A frame as a client sends it: masked with `mask`, the length in the form
// asked for (0: the shortest).
std::string clientFrame(int firstByte, const std::string& payload, int lengthForm = 0,
                        const std::string& mask = "\x11\x22\x33\x44") {
    std::string out(1, static_cast<char>(firstByte));
    const std::size_t n = payload.size();
    const int form = lengthForm != 0 ? lengthForm : (n < 126 ? 7 : n <= 0xFFFF ? 16 : 64);
    if (form == 7) {
        out += static_cast<char>(0x80 | n);
    } else if (form == 16) {
        out += static_cast<char>(0x80 | 126);
        out += static_cast<char>((n >> 8) & 0xFF);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((static_cast<unsigned long long>(n) >> (i * 8)) & 0xFF);
    }
    out += mask;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
    return out;
}

std::string unmasked(int firstByte, const std::string& payload) {
    return std::string(1, static_cast<char>(firstByte)) + static_cast<char>(payload.size()) + payload;
}

TEST(WebSocketHandshake, DigestsAndTheAcceptKeyMatchTheirPublishedValues) {
    EXPECT_EQ(base64(sha1("abc")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(base64(sha1("")), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    // Spans two blocks of the digest.
    EXPECT_EQ(base64(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "hJg+RBw70m66rkqh+VEp5eVGcPE=");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // The example of the protocol's definition.
    EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

const char kGoodHead[] =
    "GET /secret/3?host=example.com&port=5000 HTTP/1.1\r\n"
    "Host: 127.0.0.1:4000\r\n"
    "Upgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Origin: https://game.example.com\r\n"
    "\r\n";

TEST(WebSocketHandshake, ABrowsersHandshakeIsReadAndAnswered) {
    const std::string head = kGoodHead;
    EXPECT_EQ(headEnd(head), head.size());
    EXPECT_EQ(headEnd(head.substr(0, head.size() - 1)), std::string::npos);
    const auto handshake = parseHandshake(head);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->path, "/secret/3");
    EXPECT_EQ(handshake->query, "host=example.com&port=5000");
    EXPECT_EQ(handshake->host, "127.0.0.1:4000");
    EXPECT_EQ(handshake->origin, "https://game.example.com");
    EXPECT_EQ(acceptResponse(*handshake),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(refusal(403, "Forbidden").rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    // Header names in any case; no Origin is read as none.
    std::string noOrigin = head;
    noOrigin.replace(noOrigin.find("Origin: https://game.example.com\r\n"), 34, "");
    const auto bare = parseHandshake(noOrigin);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->origin, "");
}

TEST(WebSocketHandshake, WhatIsNotAVersion13HandshakeIsRefused) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"a POST", "GET /", "POST /"},
        {"HTTP/1.0", "HTTP/1.1\r\nHost", "HTTP/1.0\r\nHost"},
        {"a target without its slash", "GET /secret", "GET secret"},
        {"no Host", "Host: 127.0.0.1:4000\r\n", ""},
        {"two Hosts", "Host: 127.0.0.1:4000\r\n", "Host: a\r\nHost: b\r\n"},
        {"no Upgrade", "Upgrade: websocket\r\n", ""},
        {"an Upgrade to something else", "Upgrade: websocket", "Upgrade: h2c"},
        {"a Connection without Upgrade", "keep-alive, Upgrade", "keep-alive"},
        {"version 8", "Version: 13", "Version: 8"},
        {"no key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", ""},
        {"a short key", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZQ=="},
        {"a key that is no base64", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25j!Q=="},
        {"two keys", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n"},
        {"two Origins", "Origin: https://game.example.com\r\n",
         "Origin: https://game.example.com\r\nOrigin: http://127.0.0.1\r\n"},
        {"a space before a colon", "Origin: https", "Origin : https"},
        {"a line without a colon", "Upgrade: websocket\r\n", "Upgrade: websocket\r\nnonsense\r\n"},
        {"a bare line feed in a value", "Origin: https://game", "Origin: https://ga\nme"},
        {"a space in the target", "?host=example.com", "?host=exa mple.com"},
    };
    for (const Case& c : cases) {
        std::string head = kGoodHead;
        const std::size_t at = head.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        head.replace(at, std::string(c.from).size(), c.to);
        EXPECT_FALSE(parseHandshake(head)) << c.what;
    }
    EXPECT_FALSE(parseHandshake(std::string(kGoodHead) + "x")) << "bytes after the head";
    std::string huge = kGoodHead;
    huge.insert(huge.find("\r\n") + 2, "X-Filler: " + std::string(kMaxHeadBytes, 'a') + "\r\n");
    EXPECT_FALSE(parseHandshake(huge)) << "a head beyond the limit";
}

TEST(WebSocketHandshake, QueriesAndOriginsAreReadStrictly) {
    EXPECT_EQ(queryValue("host=example.com&port=5000", "port"), "5000");
    EXPECT_EQ(queryValue("host=%3A%3a1&port=1", "host"), "::1");
    EXPECT_EQ(queryValue("want&host=a", "want"), "");
    EXPECT_FALSE(queryValue("host=a", "port"));
    EXPECT_FALSE(queryValue("host=a&host=b", "host")) << "given twice";
    EXPECT_FALSE(queryValue("host=%3", "host")) << "cut escape";
    EXPECT_FALSE(queryValue("host=%zz", "host")) << "bad escape";

    struct Case {
        const char* origin;
        bool valid;
        const char* scheme;
        const char* host;
    };
    const Case cases[] = {
        {"https://Game.Example.com", true, "https", "game.example.com"},
        {"http://127.0.0.1:8080", true, "http", "127.0.0.1"},
        {"http://[::1]:80", true, "http", "::1"},
        {"file://", false, "", ""},
        {"null", false, "", ""},
        {"", false, "", ""},
        {"https://a.com/path", false, "", ""},
        {"https://user@a.com", false, "", ""},
        {"https://a.com:x", false, "", ""},
        {"https://[::1", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto parts = parseOrigin(c.origin);
        ASSERT_EQ(parts.has_value(), c.valid) << c.origin;
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.scheme) << c.origin;
        EXPECT_EQ(parts->host, c.host) << c.origin;
    }
}

TEST(WebSocketFrames, MessagesAreReadWholeWhateverTheirPieces) {
    const std::string big(70000, 'z');
    const std::string stream = clientFrame(0x82, std::string("\x01\x02\x00\xff", 4)) +
                               clientFrame(0x01, "hel") + clientFrame(0x89, "ping!") +
                               clientFrame(0x80, "lo") + clientFrame(0x82, std::string(300, 'y')) +
                               clientFrame(0x82, big) + clientFrame(0x8A, "") +
                               clientFrame(0x88, std::string("\x03\xe8", 2) + "bye");
    // All at once, and byte by byte: the same messages.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}}) {
        FrameReader reader(100000);
        std::vector<Message> messages;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.feed(stream.data() + at, std::min(piece, stream.size() - at), messages));
        ASSERT_EQ(messages.size(), 7u) << piece;
        EXPECT_EQ(messages[0].kind, Opcode::Binary);
        EXPECT_EQ(messages[0].payload, std::string("\x01\x02\x00\xff", 4));
        EXPECT_EQ(messages[1].kind, Opcode::Ping) << "a control frame between fragments";
        EXPECT_EQ(messages[1].payload, "ping!");
        EXPECT_EQ(messages[2].kind, Opcode::Text);
        EXPECT_EQ(messages[2].payload, "hello");
        EXPECT_EQ(messages[3].payload, std::string(300, 'y'));
        EXPECT_EQ(messages[4].payload, big);
        EXPECT_EQ(messages[5].kind, Opcode::Pong);
        EXPECT_EQ(messages[6].kind, Opcode::Close);
        EXPECT_EQ(messages[6].closeCode, 1000);
        EXPECT_EQ(messages[6].payload, "bye");
    }
    FrameReader reader(100);
    std::vector<Message> messages;
    ASSERT_TRUE(reader.feed("\x88\x80\x01\x02\x03\x04", 6, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].closeCode, kCloseNoCode) << "a close without a body";
}

TEST(WebSocketFrames, FaultsOfTheProtocolEndTheReading) {
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"an unmasked frame", unmasked(0x82, "abc"), kCloseProtocolError},
        {"a reserved bit", clientFrame(0xC2, "abc"), kCloseProtocolError},
        {"an unknown data opcode", clientFrame(0x83, "abc"), kCloseProtocolError},
        {"an unknown control opcode", clientFrame(0x8B, ""), kCloseProtocolError},
        {"a fragmented ping", clientFrame(0x09, "a"), kCloseProtocolError},
        {"a ping of 126 bytes", clientFrame(0x89, std::string(126, 'p')), kCloseProtocolError},
        {"a continuation without a start", clientFrame(0x80, "abc"), kCloseProtocolError},
        {"a new message inside a fragmented one", clientFrame(0x01, "a") + clientFrame(0x82, "b"),
         kCloseProtocolError},
        {"a close of one byte", clientFrame(0x88, "\x03"), kCloseProtocolError},
        {"a close with code 1005", clientFrame(0x88, "\x03\xed"), kCloseProtocolError},
        {"a close with code 999", clientFrame(0x88, std::string("\x03\xe7", 2)), kCloseProtocolError},
        {"a close with code 5000", clientFrame(0x88, "\x13\x88"), kCloseProtocolError},
        {"a length not in its shortest form", clientFrame(0x82, "abc", 16), kCloseProtocolError},
        {"a 64-bit length that fits 16 bits", clientFrame(0x82, "abc", 64), kCloseProtocolError},
        {"a length with its top bit set", std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10),
         kCloseProtocolError},
        {"a message beyond the limit", clientFrame(0x82, std::string(1025, 'x')), kCloseTooBig},
        {"fragments beyond the limit together",
         clientFrame(0x02, std::string(600, 'x')) + clientFrame(0x80, std::string(600, 'x')), kCloseTooBig},
        // Only its header: refused before the payload would be waited for.
        {"a huge length alone", std::string("\x82\xff\x00\x00\x00\x10\x00\x00\x00\x00", 10), kCloseTooBig},
    };
    for (const Case& c : cases) {
        FrameReader reader(1024);
        std::vector<Message> messages;
        EXPECT_FALSE(reader.feed(c.bytes.data(), c.bytes.size(), messages)) << c.what;
        EXPECT_EQ(reader.errorCode(), c.code) << c.what;
        // Nothing more is read once it has failed, good frames included.
        const std::string good = clientFrame(0x82, "ok");
        messages.clear();
        EXPECT_FALSE(reader.feed(good.data(), good.size(), messages)) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
    }
}

TEST(WebSocketFrames, ServerFramesAreUnmaskedInTheShortestForm) {
    EXPECT_EQ(frame(Opcode::Text, "connected"), std::string("\x81\x09", 2) + "connected");
    const std::string mid = frame(Opcode::Binary, std::string(300, 'a'));
    EXPECT_EQ(mid.substr(0, 4), std::string("\x82\x7e\x01\x2c", 4));
    EXPECT_EQ(mid.size(), 304u);
    const std::string big = frame(Opcode::Binary, std::string(70000, 'a'));
    EXPECT_EQ(big.substr(0, 10), std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    EXPECT_EQ(closeFrame(4403), std::string("\x88\x02\x11\x33", 4));
    EXPECT_EQ(closeFrame(1000, std::string(200, 'r')).size(), 2u + 125u) << "a reason fits a control frame";
}

}  // namespace
}  // namespace wgs::websocket
