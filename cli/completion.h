// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell's completion offers for a word of a kiwel command line, from kiwel's own tables:
// `kiwel --complete WORD...` (not shown in kiwel --help) is what the bash completion asks.
#pragma once

#include <string>
#include <vector>

namespace completion {

struct Offer {
    enum class Kind {
        Words,          // `words`, and a blank after the one taken
        WordsNoSpace,   // `words`, each of which goes on ("brake=")
        PackageFiles,   // *.upd files and folders, and `words`
        SettingsFiles,  // *.json files and folders, and `words` ("-" for standard input)
        Folders,
    };
    Kind kind = Kind::Words;
    std::vector<std::string> words;  // those that begin as the word being completed does
};

// What fits the last of `words`, the words of a kiwel command line after "kiwel" up to the one being
// completed ("" when nothing of it is typed yet). For a word with "=" (an option's value, a setting's
// value), what fits after the "=".
Offer complete(const std::vector<std::string>& words);

// The offer as `kiwel --complete` writes it: its kind on the first line ("words", "nospace",
// "files upd", "files json", "folders"), then a word a line.
std::string text(const Offer& offer);

}  // namespace completion
