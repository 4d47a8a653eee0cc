// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program in a console whose output code page is the one given, as a user's console may have:
//   console_cp.exe CODEPAGE PROGRAM [ARGUMENTS...]
// Exits with the program's exit status (120 when it cannot be started).
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 120;
    }
    SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)));
    std::wstring command;
    for (int i = 2; i < argc; ++i) {
        command += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
        return 120;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 120;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
