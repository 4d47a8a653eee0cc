// SPDX-License-Identifier: GPL-3.0-or-later
// A Windows console shows the bytes a program writes in the console's code page (866 or 437, say),
// where kiwel's UTF-8 would come out garbled; text written as Unicode shows right in every code page.
// So what goes to a console is converted and written as Unicode, and what goes to a file or a pipe
// stays UTF-8.
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <iostream>
#include <streambuf>

#include "terminal.h"
#include "wide.h"

bool stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

namespace terminal {

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(wide::to_utf8(words[i]));
    }
    LocalFree(words);
    return out;
}

namespace {

// A stream buffer that writes UTF-8 text to a console as Unicode. A character cut by the end of the
// buffer waits for the rest of its bytes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) { setp(m_bytes, m_bytes + sizeof m_bytes); }
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;
    ~ConsoleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        // Everything up to the last whole character.
        std::size_t whole = size;
        std::size_t back = 0;
        while (back < 3 && back < size && (static_cast<unsigned char>(m_bytes[size - 1 - back]) & 0xC0) == 0x80) {
            ++back;
        }
        if (back < size) {
            const auto lead = static_cast<unsigned char>(m_bytes[size - 1 - back]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > back + 1) {
                whole = size - 1 - back;
            }
        }
        const std::wstring text = wide::from_utf8(std::string_view(m_bytes, whole));
        DWORD written = 0;
        const bool ok = text.empty() ||
                        WriteConsoleW(m_console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
        const std::size_t rest = size - whole;
        for (std::size_t i = 0; i < rest; ++i) {
            m_bytes[i] = m_bytes[whole + i];
        }
        setp(m_bytes, m_bytes + sizeof m_bytes);
        pbump(static_cast<int>(rest));
        return ok ? 0 : -1;
    }

private:
    HANDLE m_console;
    char m_bytes[4096];
};

// The stream's new buffer when `handle` is a console; none otherwise.
void to_console(std::ostream& stream, DWORD handle) {
    const HANDLE h = GetStdHandle(handle);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || GetConsoleMode(h, &mode) == 0) {
        return;
    }
    static ConsoleBuffer* buffers[2] = {};
    ConsoleBuffer*& buffer = buffers[handle == STD_OUTPUT_HANDLE ? 0 : 1];
    if (buffer == nullptr) {
        // Kept to the end of the program: the streams write through it until then.
        buffer = new ConsoleBuffer(h);
    }
    stream.flush();
    stream.rdbuf(buffer);
}

}  // namespace

void use_utf8_output() {
    to_console(std::cout, STD_OUTPUT_HANDLE);
    to_console(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace terminal
