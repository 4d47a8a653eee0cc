// SPDX-License-Identifier: GPL-3.0-or-later
#include "printable.h"

#include <cstdio>

namespace {

// Copies text byte by byte or sequence by sequence, escaping control characters and malformed
// UTF-8. printable handles ASCII itself and asks sequence about the rest, which answers with a
// length to copy or 0.
void escape(std::string& out, unsigned char byte) {
    // Backslash, x, two digits and the closing zero: five chars.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out += text;
}

// Length of the well-formed UTF-8 sequence at `s[i]`, 0 when there is none.
std::size_t sequence(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only codes beyond
    // U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) {
        return 0;
    }
    // Keeps the lead byte's payload: for C3 A9 the mask is 0x1F, leaving 3, and the loop makes 3
    // << 6 | 0x29 = 0xE9.
    unsigned code = b & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (c & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    return code >= min && code <= 0x10FFFF && !surrogate ? n : 0;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F) {
                escape(out, b);
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        const std::size_t n = sequence(text, i);
        // The C1 controls U+0080 to U+009F (CSI among them) are controls too.
        if (n == 0 || (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            // Only one byte is consumed; C2 9B comes out as \xC2\x9B, its second byte failing
            // alone on the next round.
            escape(out, b);
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}
