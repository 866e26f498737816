#include "platform/gtk/flash/route_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wgs::flash {
namespace {

// A block handed over: freed, and its share given back, with the last
// reference to it.
struct Block {
    flashloads::ByteBudget* budget;
    char* data;
};

void freeBlock(gpointer data) {
    auto* block = static_cast<Block*>(data);
    g_free(block->data);
    block->budget->giveBack(RouteBody::kBlockBytes);
    delete block;
}

}  // namespace

RouteBody::~RouteBody() {
    for (GBytes* block : blocks_) g_bytes_unref(block);
    if (current_ != nullptr) {
        g_free(current_);
        budget_.giveBack(kBlockBytes);
    }
}

void RouteBody::seal() {
    if (current_ == nullptr) return;
    if (used_ == 0) {
        g_free(current_);
        budget_.giveBack(kBlockBytes);
    } else {
        blocks_.push_back(
            g_bytes_new_with_free_func(current_, used_, freeBlock, new Block{&budget_, current_}));
    }
    current_ = nullptr;
    used_ = 0;
}

char* RouteBody::room(gsize& size) {
    if (current_ != nullptr && used_ == kBlockBytes) seal();
    if (current_ == nullptr) {
        if (!budget_.take(kBlockBytes)) return nullptr;
        current_ = static_cast<char*>(g_malloc(kBlockBytes));
    }
    size = kBlockBytes - used_;
    return current_ + used_;
}

void RouteBody::filled(gsize count) {
    used_ += count;
    size_ += count;
}

std::string_view RouteBody::first() const {
    if (!blocks_.empty()) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(blocks_.front(), &size));
        return std::string_view(data, size);
    }
    return current_ != nullptr ? std::string_view(current_, used_) : std::string_view();
}

std::string RouteBody::text() const {
    std::string all;
    all.reserve(size_);
    for (GBytes* block : blocks_) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(block, &size));
        all.append(data, size);
    }
    if (current_ != nullptr) all.append(current_, used_);
    return all;
}

GInputStream* RouteBody::stream() {
    seal();
    GInputStream* stream = g_memory_input_stream_new();
    for (GBytes* block : blocks_) g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), block);
    return stream;
}

namespace {

struct Reading {
    GInputStream* stream;
    gsize limit;
    gsize enough;
    GCancellable* cancellable;
    RouteBodyPtr body;
    std::function<void(ReadEnd, RouteBodyPtr)> done;

    ~Reading() {
        g_object_unref(stream);
        if (cancellable != nullptr) g_object_unref(cancellable);
    }
    void end(ReadEnd why) {
        // Nothing more is wanted: the connection goes now, not when the
        // session does.
        if (why != ReadEnd::Whole) g_input_stream_close(stream, nullptr, nullptr);
        RouteBodyPtr got = why == ReadEnd::Whole || why == ReadEnd::Enough ? std::move(body) : nullptr;
        body.reset();  // a body not handed over gives its blocks back now
        done(why, std::move(got));
    }
};

void readNext(std::unique_ptr<Reading> reading) {
    gsize size = 0;
    char* at = reading->body->room(size);
    if (at == nullptr) {
        reading->end(ReadEnd::OverBudget);
        return;
    }
    // One byte past the limit tells a body too large; no more than enough.
    size = std::min(size, reading->limit + 1 - reading->body->size());
    if (reading->enough != 0) size = std::min(size, reading->enough - reading->body->size());
    GInputStream* stream = reading->stream;
    GCancellable* cancellable = reading->cancellable;
    g_input_stream_read_async(
        stream, at, size, G_PRIORITY_DEFAULT, cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reading> r(static_cast<Reading*>(data));
            const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            if (count < 0) {
                r->end(ReadEnd::Failed);
                return;
            }
            if (count == 0) {
                r->end(ReadEnd::Whole);
                return;
            }
            r->body->filled(static_cast<gsize>(count));
            if (r->body->size() > r->limit) {
                r->end(ReadEnd::TooLarge);
            } else if (r->enough != 0 && r->body->size() >= r->enough) {
                r->end(ReadEnd::Enough);
            } else {
                readNext(std::move(r));
            }
        },
        reading.release());
}

}  // namespace

void readBody(GInputStream* stream, gsize limit, gsize enough, GCancellable* cancellable,
              std::function<void(ReadEnd, RouteBodyPtr)> done) {
    readNext(std::unique_ptr<Reading>(
        new Reading{G_INPUT_STREAM(g_object_ref(stream)), limit, enough,
                    cancellable != nullptr ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr,
                    std::make_shared<RouteBody>(flashloads::routeBytes()), std::move(done)}));
}

}  // namespace wgs::flash
