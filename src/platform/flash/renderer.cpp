#include "platform/flash/renderer.h"

#include <utility>

namespace wgs::flashrenderer {

std::string otherRenderer(const std::string& renderer) {
    return renderer == kCanvasRenderer ? kWebGlRenderer : kCanvasRenderer;
}

RendererChoice::RendererChoice(std::string usual)
    : usual_(std::move(usual)), preferred_(usual_), renderer_(usual_) {}

bool RendererChoice::useFull(bool full) {
    const std::string wanted = full ? kFullRenderer : usual_;
    if (preferred_ == wanted) return false;
    preferred_ = wanted;
    fallbackAddress_.clear();
    const bool changed = renderer_ != wanted;
    renderer_ = wanted;
    return changed;
}

bool RendererChoice::loadStarted(const std::string& address) {
    leaving_ = true;
    firstFrameSeen_ = false;
    // The other renderer stays for the page that needed it, reloads
    // included; another page starts with the preferred one again.
    if (renderer_ == preferred_ || fallbackAddress_ == address) return false;
    fallbackAddress_.clear();
    renderer_ = preferred_;
    return true;
}

void RendererChoice::loadCommitted() {
    leaving_ = false;
}

bool RendererChoice::report(const std::string& kind, const std::string& address) {
    // A document being left reports its players failing as their downloads
    // are cancelled, which says nothing about the renderer.
    if (leaving_) return false;
    if (kind == kFirstFrame) {
        firstFrameSeen_ = true;
        return false;
    }
    if (kind != kStalled && kind != kPanic) return false;
    // A renderer that has drawn one player's first frame on this page works:
    // the failure is that movie's own, and a reload would not help. The other
    // renderer is the last resort: never reload in a loop.
    if (firstFrameSeen_ || renderer_ != preferred_) return false;
    fallbackAddress_ = address;
    renderer_ = otherRenderer(preferred_);
    // The reload does not start at once: the page's other players may report
    // too before it does, and one reload is enough.
    leaving_ = true;
    return true;
}

}  // namespace wgs::flashrenderer
