// JSON as the DevTools protocol's answers bring it, with what a page wrote
// inside: only JSON is read, never anything that is not UTF-8, never deeper
// than the bound; and what the program quotes reads back as it was, as JSON
// and as a string literal of JavaScript.
#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace wgs::json {
namespace {

// Text in UTF-8 whatever the compiler's execution character set.
const std::string kChinese = u8"中文";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(JsonText, ReadsJsonAndNothingElse) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"an empty object", "{}", true},
        {"an empty array", " [ ] ", true},
        {"words", "[true,false,null]", true},
        {"numbers", "[0,-0,12,-3.25,1e3,2E-2,-0.5e+3]", true},
        {"nesting", "{\"a\":[{\"b\":{}}],\"c\":\"d\"}", true},
        {"whitespace everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n", true},
        {"nothing", "", false},
        {"only whitespace", "  ", false},
        {"an open object", "{", false},
        {"a comma before the end", "[1,]", false},
        {"a member's comma before the end", "{\"a\":1,}", false},
        {"a name without quotes", "{a:1}", false},
        {"single quotes", "['a']", false},
        {"a leading zero", "01", false},
        {"a point without digits", "1.", false},
        {"a point first", ".5", false},
        {"a plus sign", "+1", false},
        {"an exponent without digits", "1e", false},
        {"not a number", "NaN", false},
        {"a word cut short", "tru", false},
        {"two values", "1 2", false},
        {"text after the value", "{} x", false},
        {"a raw control character in a string", "\"a\x01\"", false},
        {"an unknown escape", "\"\\q\"", false},
        {"a short \\u escape", "\"\\u12\"", false},
        {"an unended string", "\"abc", false},
        {"a byte that is not UTF-8", "\"\xFF\"", false},
        {"an overlong slash", "\"\xC0\xAF\"", false},
        {"a surrogate in UTF-8", "\"\xED\xA0\x80\"", false},
        {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
        {"a cut sequence", "\"\xE4\xB8\"", false},
        {"a byte outside strings", "[1]\xC2\xA0", false},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(parse(c.text, v), c.valid) << c.what;
    }
}

TEST(JsonText, StringsAreTheirUtf8AndLoneSurrogatesBecomeTheReplacementCharacter) {
    struct Case {
        const char* what;
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {"plain", "\"abc\"", "abc"},
        {"escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"a NUL", "\"a\\u0000b\"", std::string("a\0b", 3)},
        {"Chinese as it is", "\"" + kChinese + "\"", kChinese},
        {"Chinese escaped", "\"\\u4e2d\\u6587\"", kChinese},
        {"a pair of surrogates", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"a high surrogate alone", "\"\\ud800x\"", kReplacement + "x"},
        {"a low surrogate alone", "\"\\udc00\"", kReplacement},
        {"a high surrogate before another escape", "\"\\ud800\\u0041\"", kReplacement + "A"},
        {"two high surrogates", "\"\\ud800\\ud800\\udc00\"", kReplacement + "\xF0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_TRUE(parse(c.text, v)) << c.what;
        EXPECT_TRUE(v.isString()) << c.what;
        EXPECT_EQ(v.text, c.value) << c.what;
        EXPECT_TRUE(isUtf8(v.text)) << c.what;
    }
}

TEST(JsonText, ValuesAndMembersAreFoundAsWritten) {
    Value v;
    ASSERT_TRUE(parse("{\"n\":-12.5,\"b\":true,\"a\":[1,\"x\"],\"n\":7,\"z\":null}", v));
    ASSERT_TRUE(v.isObject());
    ASSERT_NE(v.member("n"), nullptr);
    EXPECT_EQ(v.member("n")->kind, Value::Kind::Number);
    EXPECT_EQ(v.member("n")->number, -12.5) << "the first of two members of one name";
    EXPECT_TRUE(v.member("b")->boolean);
    ASSERT_TRUE(v.member("a")->isArray());
    EXPECT_EQ(v.member("a")->items.size(), 2u);
    EXPECT_EQ(v.member("a")->items[1].text, "x");
    EXPECT_EQ(v.member("z")->kind, Value::Kind::Null);
    EXPECT_EQ(v.member("missing"), nullptr);
    EXPECT_EQ(v.member("a")->member("0"), nullptr) << "an array has no members";
}

TEST(JsonText, NestingStopsAtTheBoundWithoutRunningOutOfStack) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    Value v;
    EXPECT_TRUE(parse(nested(kMaxDepth), v));
    EXPECT_FALSE(parse(nested(kMaxDepth + 1), v));
    std::string objects;
    for (int i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kMaxDepth + 1, '}');
    EXPECT_FALSE(parse(objects, v));
    // Far deeper than any stack would hold frames for.
    EXPECT_FALSE(parse(std::string(1000000, '['), v));
}

TEST(JsonText, QuotedTextReadsBackAsItWasAndHoldsNoLineBreakOfJavaScript) {
    const std::string lineSeparator = "\xE2\x80\xA8";
    const std::string paragraphSeparator = "\xE2\x80\xA9";
    struct Case {
        const char* what;
        std::string text;
        std::string readBack;
    };
    const Case cases[] = {
        {"plain", "abc", "abc"},
        {"quotes and backslashes", "a\"b\\c'd", "a\"b\\c'd"},
        {"control characters", std::string("\0\x01\n\r\x1F", 5), std::string("\0\x01\n\r\x1F", 5)},
        {"a script's end", "</script><script>", "</script><script>"},
        {"Chinese", kChinese, kChinese},
        {"JavaScript's line breaks", lineSeparator + paragraphSeparator, lineSeparator + paragraphSeparator},
        {"bytes that are not UTF-8", "a\xFF\xC0z", "a" + kReplacement + kReplacement + "z"},
    };
    for (const Case& c : cases) {
        const std::string q = quoted(c.text);
        EXPECT_EQ(q.find(lineSeparator), std::string::npos) << c.what;
        EXPECT_EQ(q.find(paragraphSeparator), std::string::npos) << c.what;
        for (char ch : q) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << c.what;
        Value v;
        ASSERT_TRUE(parse(q, v)) << c.what << ": " << q;
        EXPECT_EQ(v.text, c.readBack) << c.what;
    }
}

TEST(JsonText, Utf8IsTellsWellFormedTextFromTheRest) {
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},      {"abc", true},       {kChinese, true},        {"\xF0\x9F\x98\x80", true},
        {"\xFF", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xE4\xB8", false},
        {"\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace wgs::json
