// JSON as a browser engine's DevTools protocol speaks it: the answers read
// into values, and the texts the program sends quoted. The answers carry
// what a page wrote (its storage, its frames' addresses), so the reader
// takes nothing but JSON, bounds how deep it goes, and never yields text
// that is not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace wgs::json {

// Arrays and objects nested deeper than this are refused: a page's frames
// nest the protocol's frame tree, and nothing the program reads is deeper.
inline constexpr int kMaxDepth = 200;

struct Value {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's UTF-8
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;  // in the order written

    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isObject() const { return kind == Kind::Object; }
    // The member called `name` (its first where it is written twice), or
    // null where there is none or this is not an object.
    const Value* member(const std::string& name) const;
};

// Reads one JSON text (RFC 8259), whitespace around it allowed, nothing
// else. False for anything else: a syntax error, bytes after the value,
// text that is not UTF-8, or nesting deeper than kMaxDepth. An escaped
// surrogate without its other half becomes U+FFFD, since UTF-8 cannot hold
// it.
bool parse(const std::string& text, Value& out);

// `utf8` as a JSON string, quotes included, that is also a string literal of
// JavaScript: control characters, U+2028 and U+2029 escaped. Bytes that are
// not UTF-8 become U+FFFD.
std::string quoted(const std::string& utf8);

// Whether `text` is UTF-8 that a JSON string (and a page's storage) can
// hold: well formed, no surrogates, nothing beyond U+10FFFF.
bool isUtf8(const std::string& text);

}  // namespace wgs::json
