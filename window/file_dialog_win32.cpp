// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs of Windows itself: the Qt the Windows build carries is built without its own.
#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <QDir>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "file_dialog.h"

namespace file_dialog {
namespace {

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// No length is passed, so the text is read up to its first NUL and must have one.
QString from_wide(const wchar_t* text) {
    return QString::fromWCharArray(text);
}

// Qt's "Name (*.a *.b);;All (*)" as Windows wants it: "Name (*.a *.b)\0*.a;*.b\0All (*)\0*\0\0".
std::wstring windows_filter(const QString& filter, std::wstring& first_extension) {
    // The NULs are pushed one by one because appending a literal would stop at its first NUL. An
    // empty filter yields the closing NUL alone, size 1, which file() takes as no filter.
    std::wstring out;
    for (const QString& part : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        // The last parentheses count, so a name may hold its own: "Image (old) (*.bin)" gives
        // "*.bin". A part without a pair shows everything.
        const qsizetype open = part.lastIndexOf(QLatin1Char('('));
        const qsizetype close = part.lastIndexOf(QLatin1Char(')'));
        const QString patterns =
            open >= 0 && close > open ? part.mid(open + 1, close - open - 1).trimmed() : QStringLiteral("*");
        const QStringList each = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The first part that begins with a "*.ext" pattern gives the default extension, without
        // its dot: "Packages (*.upd);;All (*)" gives "upd", "All (*)" alone gives none.
        if (first_extension.empty() && !each.isEmpty() && each.front().startsWith(QStringLiteral("*.")) &&
            each.front().size() > 2) {
            first_extension = wide(each.front().mid(2));
        }
        out += wide(part);
        out.push_back(L'\0');
        out += wide(each.join(QLatin1Char(';')));
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

// The owner must be a top-level window, which Windows disables while the dialog is open; hence
// window() and not the parent itself.
HWND owner(QWidget* parent) {
    return parent != nullptr ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
}

QString file(QWidget* parent, bool save, const QString& caption, const QString& start, const QString& filter) {
    std::wstring extension;
    const std::wstring filters = windows_filter(filter, extension);
    const std::wstring title = wide(caption);
    // A proposed file's name goes into the answer's room; a folder is where the dialog starts.
    const QString native = QDir::toNativeSeparators(start);
    std::wstring folder;
    std::vector<wchar_t> name(32768, L'\0');
    if (save) {
        const std::wstring proposed = wide(native);
        // The copy adds no terminator and relies on the zeros the buffer is filled with, so one
        // must remain: 32767 characters fit, a longer proposal is dropped and the name starts
        // empty.
        if (proposed.size() < name.size()) {
            std::copy(proposed.begin(), proposed.end(), name.begin());
        }
    } else {
        folder = wide(native);
    }
    // The structure holds bare pointers into the strings above, which must therefore live until
    // the dialog returns.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner(parent);
    ofn.lpstrFilter = filters.size() > 1 ? filters.c_str() : nullptr;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The program's working folder is its own to change: the dialog leaves it as it was.
    ofn.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    // The result is FALSE for a cancelled dialog and for one that failed; both give the empty
    // path.
    const BOOL picked = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    return picked ? QDir::fromNativeSeparators(from_wide(name.data())) : QString();
}

// The browse dialog takes no start folder in its structure, so it is selected here once the dialog
// is built. `start` is info.lParam, a path in wide characters; TRUE tells Windows that it is a
// path and not an item list.
int CALLBACK select_start(HWND dialog, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED && start != 0) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    }
    return 0;
}

QString folder(QWidget* parent, const QString& caption, const QString& start) {
    const std::wstring title = wide(caption);
    const std::wstring first = wide(QDir::toNativeSeparators(start));
    // Windows writes the chosen folder's display name here and expects room for MAX_PATH
    // characters. The answer comes from the item list below instead.
    std::vector<wchar_t> shown(MAX_PATH, L'\0');
    BROWSEINFOW info{};
    info.hwndOwner = owner(parent);
    info.pszDisplayName = shown.data();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = select_start;
    info.lParam = reinterpret_cast<LPARAM>(first.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr) {
        return {};
    }
    std::vector<wchar_t> path(32768, L'\0');
    const bool named = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    // The item list is the caller's to free. The path has been copied out by now, so it is freed
    // before either outcome returns.
    CoTaskMemFree(chosen);
    return named ? QDir::fromNativeSeparators(from_wide(path.data())) : QString();
}

}  // namespace

QString system_dialog(QWidget* parent, Kind kind, const QString& caption, const QString& start, const QString& filter) {
    switch (kind) {
        case Kind::SaveFile:
            return file(parent, true, caption, start, filter);
        case Kind::OpenFile:
            return file(parent, false, caption, start, filter);
        case Kind::Folder:
            return folder(parent, caption, start);
    }
    return {};
}

}  // namespace file_dialog
