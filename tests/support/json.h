// SPDX-License-Identifier: MIT
// Test support: a strict reader of JSON text (RFC 8259), to check that what a
// program prints as JSON is JSON and to look at what it holds. Anything that
// is not JSON, trailing text after the value included, is a JsonError that
// says where.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zortools::testing {

// Reads a JSON text in one pass from left to right, by recursive descent, into a tree of Json
// values. parse_json() builds a Reader over the text and calls document(), which reads one value
// and then accepts nothing but blanks. The Reader's methods share one position, which moves only
// forward, so each method starts where the last one stopped. A text that breaks the grammar ends
// in a JsonError thrown through fail(), and no partial tree comes back.
class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// kind says which field holds the value; the others keep their defaults. The struct can hold
// vectors of itself because std::vector accepts an element type that is still incomplete.
struct Json {
    enum class Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = Kind::NUL;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<Json> array;
    // An object's members, in order: names[i] is the name of values[i].
    std::vector<std::string> names;
    // Stays as long as names: the reader adds one name and one value for each member, duplicates
    // included.
    std::vector<Json> values;

    // The member of an object; a JsonError when there is none.
    const Json& operator[](std::string_view key) const {
        // The search runs from the front, so of two members with the same name the first is given:
        // {"a":1,"a":2} gives 1. A value that is not an object has no names, so asking it for a
        // member throws too.
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == key) return values[i];
        }
        throw JsonError("no member \"" + std::string(key) + "\"");
    }
};

namespace json_detail {

// Holds a view of the text, not a copy, so the text must outlive the Reader. The position is not
// set back, so one Reader serves for one document.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Json document() {
        Json value = read_value();
        skip_blanks();
        // Blanks before the value are skipped by peek(), those behind it just above. For "1 2" the
        // position is then 2, short of the end, so the text is refused.
        if (at_ != text_.size()) fail("text after the value");
        return value;
    }

  private:
    // Names the position at the time of the call. Where the character was already taken with
    // at_++, that is one byte past it.
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonError(what + " at byte " + std::to_string(at_));
    }
    void skip_blanks() {
        while (at_ < text_.size() &&
               std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
    }
    // Skips blanks before it looks, so it moves the position. It must not be used inside a string,
    // a number or an escape, where a blank counts; expect() has the same limit.
    char peek() {
        skip_blanks();
        if (at_ == text_.size()) fail("end of text");
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("'") + c + "' expected");
        ++at_;
    }
    bool take_word(std::string_view word) {
        // substr() clamps at the end of the text, so a word cut short just does not match. What
        // follows the word is not looked at: "truex" matches here, and the x is refused by the
        // caller.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Chooses by the first character that is not a blank, and calls itself for members and
    // elements. On return the position is right behind the value.
    Json read_value() {
        Json value;
        const char c = peek();
        if (c == '{') {
            value.kind = Json::Kind::OBJECT;
            ++at_;
            // The empty object is settled before the loop, because the loop demands a name after
            // the brace and after each comma. That is also why {"a":1,} is refused.
            if (peek() == '}') {
                ++at_;
                return value;
            }
            for (;;) {
                if (peek() != '"') fail("a member name expected");
                std::string name = read_string();
                expect(':');
                value.names.push_back(std::move(name));
                value.values.push_back(read_value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = Json::Kind::ARRAY;
            ++at_;
            // As with objects, only an empty array may close here. In [1,] the bracket after the
            // comma reaches read_value(), which finds no value in it.
            if (peek() == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                value.array.push_back(read_value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.kind = Json::Kind::STRING;
            value.string = read_string();
            return value;
        }
        for (const bool truth : {true, false}) {
            if (take_word(truth ? "true" : "false")) {
                value.kind = Json::Kind::BOOLEAN;
                value.boolean = truth;
                return value;
            }
        }
        // kind is NUL from the start, so nothing is left to set. Whatever matches no branch so far
        // must be a number, and read_number() refuses it if it is not.
        if (take_word("null")) return value;
        value.kind = Json::Kind::NUMBER;
        value.number = read_number();
        return value;
    }

    // Checks the grammar by hand and only then converts the slice, since std::stod alone would
    // also take forms that JSON forbids, such as "0x10" or "inf". "-12.5e3" passes the sign, 12,
    // .5 and e3 and gives -12500.
    double read_number() {
        const size_t start = at_;
        const auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        // A leading zero stands alone. Of "012" only the 0 is taken, and the 1 is then refused as
        // text after the value.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (digits() == 0) {
            fail("a value expected");
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) fail("digits expected after the decimal point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) fail("digits expected in the exponent");
        }
        return std::stod(std::string(text_.substr(start, at_ - start)));
    }

    // Writes one code point in one to four bytes: 0xE9 is below 0x800 and gives 0xC3 0xA9. The
    // caller has already joined or refused surrogates, so none arrives here.
    static void append_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    uint32_t read_hex4() {
        // Checked once for all four digits, so the loop can read without a check of its own.
        if (at_ + 4 > text_.size()) fail("four hex digits expected");
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9') {
                value |= static_cast<uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                value |= static_cast<uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                value |= static_cast<uint32_t>(h - 'A' + 10);
            } else {
                fail("a hex digit expected");
            }
        }
        return value;
    }

    std::string read_string() {
        expect('"');
        std::string out;
        for (;;) {
            if (at_ == text_.size()) fail("the string is not closed");
            // The cast keeps bytes from 0x80 up positive where char is signed. Without it the test
            // for control characters would refuse UTF-8 text.
            const auto c = static_cast<uint8_t>(text_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ == text_.size()) fail("an escape cut short");
            const char e = text_[at_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t code = read_hex4();
                    if (code >= 0xD800 && code < 0xDC00) {
                        if (!take_word("\\u")) fail("a lone surrogate");
                        const uint32_t low = read_hex4();
                        if (low < 0xDC00 || low >= 0xE000) fail("a lone surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        fail("a lone surrogate");
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    fail(std::string("an unknown escape \\") + e);
            }
        }
    }

    std::string_view text_;
    // The next byte to read. It can equal the size of the text, which means the end, but does not
    // pass it.
    size_t at_ = 0;
};

}  // namespace json_detail

// The one JSON value the text holds; a JsonError when it holds anything else.
inline Json parse_json(std::string_view text) {
    return json_detail::Reader(text).document();
}

}  // namespace zortools::testing
