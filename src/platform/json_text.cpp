#include "platform/json_text.h"

#include <cstdint>
#include <cstdlib>

namespace wgs::json {

namespace {

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 where the bytes there are not one.
std::size_t utf8At(const std::string& text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length;
    std::uint32_t least;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
        least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
        least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool document(Value& out) {
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        return at_ == text_.size();
    }

private:
    bool value(Value& out, int depth) {
        if (at_ >= text_.size()) return false;
        out = Value{};
        switch (text_[at_]) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                out.kind = Value::Kind::String;
                return string(out.text);
            case 't':
                out.kind = Value::Kind::Boolean;
                out.boolean = true;
                return word("true");
            case 'f':
                out.kind = Value::Kind::Boolean;
                return word("false");
            case 'n':
                return word("null");
            default:
                out.kind = Value::Kind::Number;
                return number(out.number);
        }
    }

    bool object(Value& out, int depth) {
        if (depth > kMaxDepth) return false;
        out.kind = Value::Kind::Object;
        ++at_;
        skipSpace();
        if (peek('}')) return true;
        for (;;) {
            skipSpace();
            std::pair<std::string, Value> member;
            if (at_ >= text_.size() || text_[at_] != '"' || !string(member.first)) return false;
            skipSpace();
            if (!peek(':')) return false;
            skipSpace();
            if (!value(member.second, depth)) return false;
            out.members.push_back(std::move(member));
            skipSpace();
            if (peek('}')) return true;
            if (!peek(',')) return false;
        }
    }

    bool array(Value& out, int depth) {
        if (depth > kMaxDepth) return false;
        out.kind = Value::Kind::Array;
        ++at_;
        skipSpace();
        if (peek(']')) return true;
        for (;;) {
            skipSpace();
            Value item;
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (peek(']')) return true;
            if (!peek(',')) return false;
        }
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char ch = text_[at_];
            if (ch == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(ch) < 0x20) return false;
            if (ch == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            std::uint32_t code;
            const std::size_t length = utf8At(text_, at_, code);
            if (length == 0) return false;
            out.append(text_, at_, length);
            at_ += length;
        }
        return false;
    }

    bool escape(std::string& out) {
        if (text_.size() - at_ < 2) return false;
        const char kind = text_[at_ + 1];
        at_ += 2;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                out += kind;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
            const std::size_t back = at_;
            at_ += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            at_ = back;  // the next escape stands on its own
        }
        appendUtf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
        return true;
    }

    bool hex4(std::uint32_t& code) {
        if (text_.size() - at_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char ch = text_[at_ + i];
            int digit;
            if (ch >= '0' && ch <= '9') {
                digit = ch - '0';
            } else if (ch >= 'a' && ch <= 'f') {
                digit = ch - 'a' + 10;
            } else if (ch >= 'A' && ch <= 'F') {
                digit = ch - 'A' + 10;
            } else {
                return false;
            }
            code = (code << 4) | static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        return true;
    }

    bool number(double& out) {
        const std::size_t start = at_;
        peek('-');
        if (peek('0')) {
            // No leading zeros.
        } else if (!digits()) {
            return false;
        }
        if (peek('.') && !digits()) return false;
        if (peek('e') || peek('E')) {
            if (!peek('+')) peek('-');
            if (!digits()) return false;
        }
        // The grammar is checked above; the conversion never meets anything else.
        out = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool word(const char* name) {
        const std::string w(name);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }

    bool peek(char ch) {
        if (at_ < text_.size() && text_[at_] == ch) {
            ++at_;
            return true;
        }
        return false;
    }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

const Value* Value::member(const std::string& name) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members) {
        if (m.first == name) return &m.second;
    }
    return nullptr;
}

bool parse(const std::string& text, Value& out) {
    out = Value{};
    Value read;
    if (!Reader(text).document(read)) return false;
    out = std::move(read);
    return true;
}

std::string quoted(const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t code;
        std::size_t length = utf8At(utf8, at, code);
        if (length == 0) {
            code = 0xFFFD;
            length = 1;
        }
        at += length;
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || code == 0x2028 || code == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
        } else {
            appendUtf8(out, code);
        }
    }
    out += '"';
    return out;
}

bool isUtf8(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t code;
        const std::size_t length = utf8At(text, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace wgs::json
