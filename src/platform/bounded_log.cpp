#include "platform/bounded_log.h"

namespace wgs::boundedlog {

namespace {

bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string logLine(const std::string& stamp, const std::string& text) {
    std::string line = stamp + text;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const std::size_t room = kMaxLineBytes - 2;
    if (line.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && continuationByte(line[cut])) --cut;
        line.resize(cut);
    }
    return line + "\r\n";
}

std::string withLine(const std::string& tail, bool whole, const std::string& line, std::size_t bound) {
    if (line.size() >= bound) return line;
    const std::size_t room = bound - line.size();
    std::size_t from = tail.size() > room ? tail.size() - room : 0;
    // A line whose start lies before `from` (or before the read) is cut: it
    // goes, unless the kept part starts exactly where a line starts.
    const bool cut = from > 0 || !whole;
    if (cut && !(from > 0 && tail[from - 1] == '\n')) {
        const std::size_t end = tail.find('\n', from);
        from = end == std::string::npos ? tail.size() : end + 1;
    }
    return tail.substr(from) + line;
}

}  // namespace wgs::boundedlog
