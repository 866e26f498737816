// The socket bridge's WebSocket reader on any bytes a page's script could make
// an engine send: it never reads beyond what it was given, never holds a
// message beyond its limit, reads the same messages however the bytes are cut
// into pieces, and once it has refused the input it refuses everything after.
// The handshake reader gets the same bytes as a request head.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "platform/flash/websocket_frames.h"

namespace ws = wgs::websocket;

namespace {

constexpr std::size_t kLimit = 4096;

struct Reading {
    std::vector<ws::Message> messages;
    bool ok = true;
    int code = 0;
};

// Feeds `bytes` in pieces of `piece` bytes, each fed from a copy of its own so
// that a read past a piece's end is caught.
Reading read(const std::string& bytes, std::size_t piece) {
    ws::FrameReader reader(kLimit);
    Reading reading;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::vector<char> chunk(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + piece));
        const bool ok = reader.feed(chunk.data(), chunk.size(), reading.messages);
        FUZZ_CHECK(ok == !reader.failed(), "feed's answer and failed() disagree");
        if (!reading.ok) FUZZ_CHECK(!ok, "a failed reader read on");
        reading.ok = reading.ok && ok;
    }
    reading.code = reader.errorCode();
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Reading whole = read(bytes, bytes.size() + 1);
    const Reading cut = read(bytes, piece);
    FUZZ_CHECK(whole.ok == cut.ok && whole.code == cut.code, fuzzcheck::show(bytes));
    if (whole.ok) FUZZ_CHECK(whole.messages.size() == cut.messages.size(), fuzzcheck::show(bytes));
    for (const auto& m : whole.messages) {
        FUZZ_CHECK(m.payload.size() <= kLimit, fuzzcheck::show(bytes));
        if (m.kind == ws::Opcode::Close)
            FUZZ_CHECK(m.closeCode >= 1000 && m.closeCode <= 4999, fuzzcheck::show(bytes));
        if (m.kind != ws::Opcode::Text && m.kind != ws::Opcode::Binary)
            FUZZ_CHECK(m.payload.size() <= 125, fuzzcheck::show(bytes));
    }
    if (whole.ok && cut.ok) {
        for (std::size_t i = 0; i < whole.messages.size(); ++i) {
            FUZZ_CHECK(whole.messages[i].payload == cut.messages[i].payload, fuzzcheck::show(bytes));
            FUZZ_CHECK(whole.messages[i].kind == cut.messages[i].kind, fuzzcheck::show(bytes));
        }
    }
    if (!whole.ok)
        FUZZ_CHECK(whole.code == ws::kCloseProtocolError || whole.code == ws::kCloseTooBig, "code");

    // The same bytes as a request head: an accepted one has a key of the
    // right form and a path, and its answer is one head.
    if (const auto handshake = ws::parseHandshake(bytes)) {
        FUZZ_CHECK(handshake->key.size() == 24 && !handshake->path.empty() && handshake->path[0] == '/',
                   fuzzcheck::show(bytes));
        const std::string answer = ws::acceptResponse(*handshake);
        FUZZ_CHECK(ws::headEnd(answer) == answer.size(), fuzzcheck::show(bytes));
        ws::queryValue(handshake->query, "host");
        ws::parseOrigin(handshake->origin);
    }
    return 0;
}
