// The log beside the program: its last whole lines within its bound.
#include "platform/bounded_log.h"

#include <gtest/gtest.h>

#include <string>

namespace wgs::boundedlog {
namespace {

TEST(BoundedLog, KeepsTheLastWholeLinesThatFitWithTheNewOne) {
    struct Case {
        const char* name;
        std::string tail;
        bool whole;
        std::string line;
        std::size_t bound;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty log", "", true, "c\r\n", 16, "c\r\n"},
        {"room for all", "a\r\nb\r\n", true, "c\r\n", 16, "a\r\nb\r\nc\r\n"},
        {"exactly the bound", "a\r\nb\r\n", true, "c\r\n", 9, "a\r\nb\r\nc\r\n"},
        {"the oldest line goes", "aaaa\r\nb\r\n", true, "c\r\n", 10, "b\r\nc\r\n"},
        {"a cut at a line's start keeps that line", "aaaa\r\nbb\r\n", true, "c\r\n", 7, "bb\r\nc\r\n"},
        {"a line cut by the bound goes whole", "a\r\nbbbbbb\r\n", true, "c\r\n", 8, "c\r\n"},
        {"a tail read from inside the file loses its first, partial line", "xx\r\na\r\n", false, "c\r\n", 64,
         "a\r\nc\r\n"},
        {"a file of one endless line", std::string(100, 'x'), false, "c\r\n", 64, "c\r\n"},
        {"a line as long as the bound is all there is", "a\r\n", true, std::string(9, 'l'), 8,
         std::string(9, 'l')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = withLine(c.tail, c.whole, c.line, c.bound);
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(log.size() <= c.bound || log == c.line);
    }
}

TEST(BoundedLog, ALogWrittenForEverStaysWithinItsBound) {
    std::string log;
    int rewrites = 0;
    for (int start = 0; start < 5000; ++start) {
        const std::string line = logLine("2024-01-01 00:00:00 ", "start " + std::to_string(start));
        if (appends(log.size(), line)) {
            log += line;
        } else {
            log = withLine(log, true, line, kKeptLogBytes);
            ++rewrites;
        }
        ASSERT_LE(log.size(), kMaxLogBytes);
    }
    EXPECT_GT(log.size(), kKeptLogBytes - 64);
    // Once full, rewritten once in hundreds of lines.
    EXPECT_LT(rewrites, 5000 / 100);
    // The newest lines, whole, the last one last.
    EXPECT_EQ(log.rfind("start 4999\r\n"), log.size() - 12);
    EXPECT_EQ(log.compare(0, 20, "2024-01-01 00:00:00 "), 0);
}

TEST(BoundedLog, ALineIsOneLineOfBoundedLength) {
    EXPECT_EQ(logLine("t ", "a\nb\rc"), "t a b c\r\n");
    // Cut before a character of several bytes, never inside it.
    const std::string line = logLine("", std::string(kMaxLineBytes - 5, 'x') + u8"中文");
    EXPECT_LE(line.size(), kMaxLineBytes);
    EXPECT_EQ(line.substr(line.size() - 5), std::string(u8"中") + "\r\n");
}

}  // namespace
}  // namespace wgs::boundedlog
