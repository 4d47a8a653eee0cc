#include "json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace json {

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

const Object* Value::object() const {
    const auto* o = std::get_if<std::shared_ptr<Object>>(&data);
    return o != nullptr ? o->get() : nullptr;
}

const std::string* Value::string() const {
    return std::get_if<std::string>(&data);
}

std::optional<double> Value::number() const {
    const auto* d = std::get_if<double>(&data);
    return d != nullptr ? std::optional<double>(*d) : std::nullopt;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    std::optional<Value> document() {
        auto v = value(0);
        skip_space();
        if (!v || m_pos != m_text.size()) {
            return std::nullopt;
        }
        return v;
    }

private:
    static constexpr int kMaxDepth = 64;

    void skip_space() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    bool take(char c) {
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool word(const char* w) {
        const std::string s(w);
        if (m_text.compare(m_pos, s.size(), s) == 0) {
            m_pos += s.size();
            return true;
        }
        return false;
    }

    std::optional<Value> value(int depth) {
        if (depth > kMaxDepth) {
            return std::nullopt;
        }
        skip_space();
        if (m_pos >= m_text.size()) {
            return std::nullopt;
        }
        const char c = m_text[m_pos];
        if (c == '{') {
            return object(depth);
        }
        if (c == '[') {
            return array(depth);
        }
        if (c == '"') {
            auto s = string();
            return s ? std::optional<Value>(Value{*s}) : std::nullopt;
        }
        if (word("true")) {
            return Value{true};
        }
        if (word("false")) {
            return Value{false};
        }
        if (word("null")) {
            return Value{nullptr};
        }
        return number();
    }

    // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? and nothing else
    // (no "nan", "inf", hexadecimal or a leading "+").
    std::optional<Value> number() {
        const std::size_t start = m_pos;
        auto digits = [this] {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
                ++m_pos;
            }
            return m_pos > from;
        };
        auto at = [this](char c) { return m_pos < m_text.size() && m_text[m_pos] == c; };
        if (at('-')) {
            ++m_pos;
        }
        if (at('0')) {
            ++m_pos;
        } else if (!digits()) {
            return std::nullopt;
        }
        if (at('.')) {
            ++m_pos;
            if (!digits()) {
                return std::nullopt;
            }
        }
        if (at('e') || at('E')) {
            ++m_pos;
            if (at('+') || at('-')) {
                ++m_pos;
            }
            if (!digits()) {
                return std::nullopt;
            }
        }
        return Value{std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr)};
    }

    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string out;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) {
                return std::nullopt;
            }
            const char e = m_text[m_pos++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (m_pos + 4 > m_text.size()) {
                        return std::nullopt;
                    }
                    const unsigned long code = std::strtoul(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
                    m_pos += 4;
                    // Enough for the texts kiwel writes: the Basic Multilingual Plane as UTF-8.
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default:
                    out += e;
            }
        }
        return std::nullopt;
    }

    std::optional<Value> array(int depth) {
        take('[');
        auto items = std::make_shared<Array>();
        if (take(']')) {
            return Value{items};
        }
        do {
            auto v = value(depth + 1);
            if (!v) {
                return std::nullopt;
            }
            items->push_back(*v);
        } while (take(','));
        return take(']') ? std::optional<Value>(Value{items}) : std::nullopt;
    }

    std::optional<Value> object(int depth) {
        take('{');
        auto members = std::make_shared<Object>();
        if (take('}')) {
            return Value{members};
        }
        do {
            skip_space();
            auto key = string();
            if (!key || !take(':')) {
                return std::nullopt;
            }
            auto v = value(depth + 1);
            if (!v) {
                return std::nullopt;
            }
            (*members)[*key] = *v;
        } while (take(','));
        return take('}') ? std::optional<Value>(Value{members}) : std::nullopt;
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::optional<Value> parse(const std::string& text) {
    return Parser(text).document();
}

}  // namespace json
