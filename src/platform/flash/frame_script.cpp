#include "platform/flash/frame_script.h"

#include <utility>
#include <vector>

namespace wgs::flash {
namespace {

using Mark = std::pair<std::string, std::string>;

// One pass over `text`: each mark found is replaced by its value, and what a
// value holds is never read for marks again.
std::string filled(const std::string& text, const std::vector<Mark>& marks) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t sign = text.find('@', at);
        if (sign == std::string::npos) break;
        out.append(text, at, sign - at);
        const Mark* found = nullptr;
        for (const Mark& mark : marks) {
            if (text.compare(sign, mark.first.size(), mark.first) == 0) found = &mark;
        }
        if (found != nullptr) {
            out += found->second;
            at = sign + found->first.size();
        } else {
            out += '@';
            at = sign + 1;
        }
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace

std::string frameScript(const std::string& source, const FrameMarks& marks) {
    return filled(source, {{"@EMULATOR@", marks.emulator},
                           {"@RENDERER@", marks.renderer},
                           {"@CHANNEL@", marks.channel},
                           {"@TOKEN@", marks.token},
                           {"@FOUND@", marks.foundAnimation},
                           {"@TIMEOUT@", std::to_string(marks.watchdogMs)},
                           {"@FONT@", marks.font},
                           {"@FONT_FAMILY@", marks.font.empty() ? std::string() : marks.fontFamily},
                           {"@LOADS@", marks.loads},
                           {"@BRIDGE@", marks.bridge},
                           {"@SOCKETS@", marks.sockets}});
}

std::string frameStyle(const std::string& source, const std::string& foundAnimation) {
    return filled(source, {{"@FOUND@", foundAnimation}});
}

}  // namespace wgs::flash
