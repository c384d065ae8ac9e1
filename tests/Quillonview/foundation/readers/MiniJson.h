/*
 * Turns JSON text into a tree of Value nodes by recursive descent. Parser walks a single position
 * forward through the text; ParseValue picks a branch from the first character after blanks and
 * calls itself for nested values, and its helpers move the same position. A failure at any level
 * travels up as false, and Parse then drops the partly filled tree. Readers of the tree look at
 * kind first, then at the field that belongs to it.
 */
#pragma once
// Just enough JSON to read the reference reports in golden tests: objects, arrays, strings
// (escapes kept as they stand except \" and \\), integers, numbers, true/false/null. Bounded in
// depth; a malformed document yields a null value.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace MiniJson {

struct Value {
    // kind tells which of the fields below was filled; the others keep their defaults, so reading
    // the wrong one gives false, 0 or empty.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;  // integral numbers exactly; others truncated
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // The member, or a shared null value when there is none.
    const Value& operator[](const std::string& key) const
    {
        // Being static, the null outlives the call, so lookups can be chained through missing
        // members. Nothing is inserted, unlike with std::map's own operator[].
        static const Value null;
        const auto it = members.find(key);
        return it == members.end() ? null : it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Value Parse()
    {
        Value v;
        if (!ParseValue(v, 0)) {
            return Value{};
        }
        return v;
    }

private:
    void Blanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' ||
                                         m_text[m_pos] == '\t')) {
            ++m_pos;
        }
    }
    bool Take(char c)
    {
        Blanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool ParseString(std::string& out)
    {
        if (!Take('"')) {
            return false;
        }
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            // The backslash is dropped and the character after it is taken unseen, so an escaped
            // quote does not end the string.
            if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size()) {
                ++m_pos;
            }
            out += m_text[m_pos++];
        }
        return Take('"');
    }
    bool ParseValue(Value& v, int depth)
    {
        // The outermost value has depth 0, so 33 nested levels pass and the next one fails.
        if (depth > 32) {
            return false;
        }
        Blanks();
        if (m_pos >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            v.kind = Value::Kind::Object;
            if (Take('}')) {
                return true;
            }
            do {
                std::string key;
                // The order matters: key must be filled before members[key] creates the entry that
                // the nested call writes into.
                if (!ParseString(key) || !Take(':') || !ParseValue(v.members[key], depth + 1)) {
                    return false;
                }
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++m_pos;
            v.kind = Value::Kind::Array;
            if (Take(']')) {
                return true;
            }
            do {
                v.items.emplace_back();
                if (!ParseValue(v.items.back(), depth + 1)) {
                    return false;
                }
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            v.kind = Value::Kind::String;
            return ParseString(v.text);
        }
        for (const auto& [word, kind, value] : {std::tuple{"true", Value::Kind::Bool, true},
                                                std::tuple{"false", Value::Kind::Bool, false},
                                                std::tuple{"null", Value::Kind::Null, false}}) {
            // substr shortens itself at the end of the text, so a cut-off word just fails to
            // match.
            if (m_text.substr(m_pos, std::string_view(word).size()) == word) {
                m_pos += std::string_view(word).size();
                v.kind = kind;
                v.boolean = value;
                return true;
            }
        }
        // A number: sign, digits, then any fraction or exponent (skipped).
        const std::size_t start = m_pos;
        bool negative = false;
        if (m_text[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        std::int64_t value = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        // For -12.5e3 the digits give 12, this loop passes over .5e3, and the result is -12; the
        // exponent is not applied.
        while (m_pos < m_text.size() && std::string_view(".eE+-0123456789").find(m_text[m_pos]) != std::string_view::npos) {
            ++m_pos;
        }
        // Nothing was consumed, so the character starts no known value.
        if (m_pos == start) {
            return false;
        }
        v.kind = Value::Kind::Number;
        v.integer = negative ? -value : value;
        return true;
    }

    // Only a view: the text must outlive the parser. The finished Value holds its own strings.
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace MiniJson
