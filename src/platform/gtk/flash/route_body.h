// The bytes of a body the route of movies' loads holds (a request's body the
// engine hands it, an answer a server sends), counted against the bytes the
// route may hold at once (platform/flash/load_bounds.h) as they arrive, never
// after: the server's bytes are read into blocks the budget has granted, so a
// gzip body that inflates to 63 MB takes the budget block by block while it
// inflates, and a load that would pass it fails. The blocks are handed to the
// engine as they are, without a copy, and each gives its share back when the
// engine lets go of it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/flash/load_bounds.h"

namespace wgs::flash {

class RouteBody {
public:
    // Each block takes this much of the budget, whatever it ends up holding.
    static constexpr gsize kBlockBytes = 64 * 1024;

    explicit RouteBody(flashloads::ByteBudget& budget) : budget_(budget) {}
    ~RouteBody();
    RouteBody(const RouteBody&) = delete;
    RouteBody& operator=(const RouteBody&) = delete;

    // Where the next bytes go and how many fit there, a new block taken from
    // the budget where the last is full; null where the budget refuses one.
    char* room(gsize& size);
    // `count` bytes were written at room().
    void filled(gsize count);
    gsize size() const { return size_; }
    // The first bytes, enough to tell a movie or a medium by.
    std::string_view first() const;
    // Every byte as one text, for small bodies (a policy file).
    std::string text() const;
    // A stream of every byte, for the engine or a request's body; the blocks
    // stay counted until the last stream and this body have let them go.
    GInputStream* stream();

private:
    void seal();

    flashloads::ByteBudget& budget_;
    std::vector<GBytes*> blocks_;  // full, sealed
    char* current_ = nullptr;      // the block being filled
    gsize used_ = 0;               // of the current block
    gsize size_ = 0;
};

using RouteBodyPtr = std::shared_ptr<RouteBody>;

// Why a reading ended.
enum class ReadEnd {
    Whole,       // to its end
    Enough,      // `enough` bytes came, and the rest was not read
    TooLarge,    // more than `limit` bytes
    OverBudget,  // the route holds as much as it may
    Failed,      // the stream failed, timed out or was cancelled
};

// Reads `stream` into a new body on the budget, at most `limit` bytes (and no
// more than `enough` where that is not zero), and hands it over with why the
// reading ended. Cancelling `cancellable` ends it as Failed.
void readBody(GInputStream* stream, gsize limit, gsize enough, GCancellable* cancellable,
              std::function<void(ReadEnd, RouteBodyPtr)> done);

}  // namespace wgs::flash
