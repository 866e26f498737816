// The log a program keeps beside itself: its last lines only, within a bound
// on bytes, so that a program started every day for years leaves a file of a
// few kilobytes, not a line per start for ever.
#pragma once

#include <cstddef>
#include <string>

namespace wgs::boundedlog {

// What the log may hold, in bytes; what it is cut back to when a line would
// pass that, so that it is rewritten once in many lines rather than at each;
// and one line at most (its text cut where longer, never inside a UTF-8
// character).
inline constexpr std::size_t kMaxLogBytes = 64 * 1024;
inline constexpr std::size_t kKeptLogBytes = 48 * 1024;
inline constexpr std::size_t kMaxLineBytes = 2 * 1024;

// Whether `line` is simply appended to a log of `size` bytes; otherwise the
// log is replaced by withLine(its tail, ..., kKeptLogBytes).
inline bool appends(unsigned long long size, const std::string& line) {
    return size + line.size() <= kMaxLogBytes;
}

// One line of the log: `stamp` and `text` (UTF-8), line breaks inside the
// text turned into spaces, cut to kMaxLineBytes, ended with CR LF.
std::string logLine(const std::string& stamp, const std::string& text);

// The log once `line` is added to what it holds. `tail` is the end of the
// file as read (its last bytes, or all of it); `whole` says whether it is the
// whole file. The result is `line` after as many of the tail's last whole
// lines as fit with it within `bound` bytes: a line cut by the read or by
// the bound is dropped, never kept in part.
std::string withLine(const std::string& tail, bool whole, const std::string& line,
                     std::size_t bound = kMaxLogBytes);

}  // namespace wgs::boundedlog
