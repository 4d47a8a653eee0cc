// SPDX-License-Identifier: GPL-3.0-or-later
#include "wide.h"

#include <windows.h>

namespace wide {

// Both conversions call the system twice, first to measure and then to fill a string of that size;
// system_message fetches its text in UTF-16 and returns it through to_utf8.
std::wstring from_utf8(std::string_view text) {
    if (text.empty()) {
        // The system call rejects a length of 0, so empty text is answered here.
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // With an explicit length no terminator is counted, so `n` is exactly the text's size: one
    // L'é' gives 2 bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_message(unsigned long code, unsigned short langid) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and writes its address into `buffer`, hence the cast;
    // inserts such as %1 stay as they are, since no arguments are passed.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, langid, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    // The text was copied above, so the system's buffer can go.
    LocalFree(buffer);
    // Takes off the whole run of such characters: "Denied.\r\n" becomes "Denied".
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    return to_utf8(text);
}

}  // namespace wide
