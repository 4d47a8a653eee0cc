// SPDX-License-Identifier: GPL-3.0-or-later
#include "ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app_error.h"
#include "as_nobody.h"
#include "immutable.h"
#include "temp_dir.h"

#if defined(__unix__)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The fallback handed to read_string. No test file holds this text, so getting it back means that
// no value was found, while "" means that the key is there with an empty value.
constexpr char kDefault[] = "<default>";

// Binary mode keeps CR, LF and NUL bytes as they are on any platform. A failed ASSERT leaves this
// helper but not the test that called it.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Gives nothing when the file cannot be opened, so a comparison tells a missing file from an empty
// one.
std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // These iterators take the raw bytes and skip no white space.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name under `dir`, so that a temporary file left anywhere shows up.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Relative names keep the expected lists free of the temporary folder's own path.
        names.push_back(fs::relative(entry.path(), dir).string());
    }
    // The order of a directory walk is unspecified; sorting lets two listings be compared.
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh, empty folder per test, removed again afterwards.
class IniDir : public ::testing::Test {
protected:
    // Some tests take away the owner's right to write in the folder. It is given back here, before
    // temp_ is destroyed, because the files in the folder could not be deleted without it. With
    // the error code a failure does not throw.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    }

    // Just the path: the fixture does not create the file, each test decides whether it exists.
    std::string file() const { return (dir_ / "KELD.ini").string(); }

    static bool running_as_root() { return as_nobody::running_as_root(); }

    // Root may write anywhere, so permission cases hand the folder and what is in it to the unprivileged
    // user "nobody" and try the write as that user (as_unprivileged_user). Not root: nothing to do.
    void give_to_unprivileged_user() {
        if (!running_as_root()) {
            return;
        }
        // as_unprivileged_user looks at this flag to decide where the body runs.
        unprivileged_ = true;
        // The folder is handed over too, since making, renaming or removing a file depends on the
        // rights to its folder.
        as_nobody::give(dir_);
        // Not recursive, and it sees what exists now, so a test writes its files first and calls
        // this afterwards.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            as_nobody::give(entry.path());
        }
    }

    // Runs `body` as "nobody" in a child process when the folder was given to that user, else here.
    bool as_unprivileged_user(const std::function<bool()>& body) {
        // In the child the body works on a copy of the test's memory. What it stores in captured
        // variables is lost to the test, so the outcome has to come back as the bool.
        return unprivileged_ ? as_nobody::run(body) : body();
    }

    static constexpr unsigned kNobody = as_nobody::kUid;
    ::TempDir temp_;
    // Initialized from temp_, which therefore has to be declared before it.
    fs::path dir_ = temp_.path();
    bool unprivileged_ = false;
};

// ---------------------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* name;
    // An empty string is something else than no value: it makes a file of zero bytes.
    std::optional<std::string> file;  // no file at all when empty
    std::string section;
    std::string key;
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class Read : public IniDir, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Read, Value) {
    const ReadCase& c = GetParam();
    if (c.file) {
        write_bytes(file(), *c.file);
    }
    // The reader is made after the file is written, and with kDefault as the fallback a wrongly
    // skipped key shows up as "<default>".
    EXPECT_EQ(IniFile(file()).read_string(c.section, c.key, kDefault), c.expected);
}

// Names are compared without blanks around them and without regard to the case of A-Z; the first
// matching section and, in it, the first matching key decide. A value loses its outer blanks and
// then one matching pair of quotes, so blanks inside the quotes stay. When adding rows, note that
// a \x escape swallows any hex digits after it, and that a text with NUL bytes needs the s suffix,
// or it ends at the first NUL.
const ReadCase kReadCases[] = {
    {"MissingFile", std::nullopt, "KELD", "Port", kDefault},
    {"EmptyFile", "", "KELD", "Port", kDefault},
    {"MissingSection", "[Other]\r\nPort=\\\\.\\COM5\r\n", "KELD", "Port", kDefault},
    {"MissingKey", "[KELD]\r\nBaud=9600\r\n", "KELD", "Port", kDefault},
    {"KeyBeforeAnySection", "Port=\\\\.\\COM5\r\n[KELD]\r\n", "KELD", "Port", kDefault},
    {"KeyInTheNextSection", "[KELD]\r\n[Other]\r\nPort=\\\\.\\COM5\r\n", "KELD", "Port", kDefault},
    {"NamesAreNotPrefixes", "[KELDX]\r\nPort=1\r\n[KELD]\r\nPortX=2\r\nPor=3\r\n", "KELD", "Port", kDefault},
    {"CrLf", "[KELD]\r\nPort=\\\\.\\COM5\r\n", "KELD", "Port", "\\\\.\\COM5"},
    {"Lf", "[KELD]\nPort=\\\\.\\COM5\n", "KELD", "Port", "\\\\.\\COM5"},
    {"CrLfLastLineWithoutLineEnd", "[KELD]\r\nPort=\\\\.\\COM5", "KELD", "Port", "\\\\.\\COM5"},
    {"LfLastLineWithoutLineEnd", "[KELD]\nPort=\\\\.\\COM5", "KELD", "Port", "\\\\.\\COM5"},
    {"SpacingAndCase", "  [ keld ]\r\nPORT = \\\\.\\COM5 \r\n", "KELD", "Port", "\\\\.\\COM5"},
    {"TabsAndCase", "\t[\tKeLd\t]\t\r\n\tpOrT\t=\t\\\\.\\COM5\t\r\n", "keld", "PORT", "\\\\.\\COM5"},
    {"BlanksAroundTheAskedNames", "[KELD]\r\nPort=1\r\n", " KELD\t", "\tPort ", "1"},
    {"TextAfterTheHeader", "[KELD] ; the cable\r\nPort=1\r\n", "KELD", "Port", "1"},
    {"DoubleQuotes", "[KELD]\r\nPort = \" \\\\.\\COM5 \" \r\n", "KELD", "Port", " \\\\.\\COM5 "},
    {"SingleQuotes", "[KELD]\r\nPort='\\\\.\\COM5'\r\n", "KELD", "Port", "\\\\.\\COM5"},
    {"MismatchedQuotesStay", "[KELD]\r\nPort=\"\\\\.\\COM5'\r\n", "KELD", "Port", "\"\\\\.\\COM5'"},
    {"OneQuoteStays", "[KELD]\r\nPort=\"\r\n", "KELD", "Port", "\""},
    {"InnerQuotesStay", "[KELD]\r\nPort=a\"b\"\r\n", "KELD", "Port", "a\"b\""},
    {"EmptyQuotes", "[KELD]\r\nPort=\"\"\r\n", "KELD", "Port", ""},
    {"EmptyValueIsNotTheDefault", "[KELD]\r\nPort=\r\n", "KELD", "Port", ""},
    {"BlankValue", "[KELD]\r\nPort = \t \r\n", "KELD", "Port", ""},
    {"KeyEndsAtTheFirstEquals", "[KELD]\r\nPort==a=b\r\n", "KELD", "Port", "=a=b"},
    {"SemicolonInTheValueStays", "[KELD]\r\nPort=COM5 ; cable\r\n", "KELD", "Port", "COM5 ; cable"},
    {"FirstSectionWins", "[KELD]\r\nPort=1\r\n[keld]\r\nPort=2\r\n", "KELD", "Port", "1"},
    {"OnlyTheFirstSectionCounts", "[KELD]\r\nBaud=1\r\n[KELD]\r\nPort=2\r\n", "KELD", "Port", kDefault},
    {"FirstKeyWins", "[KELD]\r\nPort=1\r\nPORT=2\r\n", "KELD", "Port", "1"},
    {"CommentsAreNotKeys", "[KELD]\r\n;Port=1\r\n  ; Port=2\r\nPort=3\r\n", "KELD", "Port", "3"},
    {"CommentsAreNotSections", "[Other]\r\n;[KELD]\r\nPort=1\r\n", "KELD", "Port", kDefault},
    {"LinesWithoutEqualsAreNotKeys", "[KELD]\r\nPort\r\nPort=1\r\n", "KELD", "Port", "1"},
    {"UnclosedBracketIsNoSection", "[KELD\r\nPort=1\r\n", "KELD", "Port", kDefault},
    {"BytesAreNotDecoded", "[KELD]\r\nPort=\xE9t\xE9\x80\xFF\r\n", "KELD", "Port", "\xE9t\xE9\x80\xFF"},
    // 0xC9 and 0xE9 are the two cases of one letter in Latin-1; only A-Z fold.
    {"OnlyAsciiLettersFold", "[K\xC9LD]\r\nPort=1\r\n", "K\xE9LD", "Port", kDefault},
    {"NulBytesInOtherLines", "; \0\0\r\n[KELD]\r\nPort=1\r\n"s, "KELD", "Port", "1"},
};

INSTANTIATE_TEST_SUITE_P(IniFile, Read, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& case_info) {
                             // The name becomes part of the test's name, so it has to be unique in
                             // the table and made of letters and digits.
                             return std::string(case_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------------------
// Writing

struct WriteCase {
    const char* name;
    // As in ReadCase, an empty string is a file of zero bytes and not a missing one.
    std::optional<std::string> before;  // no file at all when empty
    std::string key;
    std::string value;
    // The complete file after the write, compared byte by byte; the section written is KELD in all
    // rows.
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class Write : public IniDir, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Write, Bytes) {
    const WriteCase& c = GetParam();
    if (c.before) {
        write_bytes(file(), *c.before);
    }
    IniFile ini(file());
    ini.write_string("KELD", c.key, c.value);
    ini.update_file();
    // If no file was made, read_bytes gives nothing and the comparison fails.
    EXPECT_EQ(read_bytes(file()), c.after);
    // The file must be the sole entry, so a temporary file left next to it fails the test.
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"KELD.ini"});
}

// A replaced line keeps its own line end, or goes on having none. An added line takes the style of
// the file: LF after "[Other]\nA=1\n", CR LF where the file has no line end yet, as with "[KELD]"
// alone. A new key goes right behind the section's last key, ahead of blank lines and comments: in
// KeyAddedAfterTheSectionsLastKey it follows Baud=1, not "; next". A value is written as given,
// without added quotes or trimming.
const WriteCase kWriteCases[] = {
    {"NewFile", std::nullopt, "Port", "\\\\.\\COM5", "[KELD]\r\nPort=\\\\.\\COM5\r\n"},
    {"EmptyFile", "", "Port", "\\\\.\\COM5", "[KELD]\r\nPort=\\\\.\\COM5\r\n"},
    {"NoLineEndYet", "; settings", "Port", "1", "; settings\r\n[KELD]\r\nPort=1\r\n"},
    {"SectionAppendedCrLf", "; settings\r\n[Other]\r\nA=1\r\n", "Port", "\\\\.\\COM5",
     "; settings\r\n[Other]\r\nA=1\r\n[KELD]\r\nPort=\\\\.\\COM5\r\n"},
    {"SectionAppendedLf", "[Other]\nA=1\n", "Port", "1", "[Other]\nA=1\n[KELD]\nPort=1\n"},
    {"SectionAppendedAfterLastLineWithoutLineEnd", "[Other]\r\nA=1", "Port", "1",
     "[Other]\r\nA=1\r\n[KELD]\r\nPort=1\r\n"},
    {"SectionAppendedAfterBlankLines", "[Other]\nA=1\n\n", "Port", "1", "[Other]\nA=1\n\n[KELD]\nPort=1\n"},
    {"CommentedSectionIsNotTheSection", ";[KELD]\r\n", "Port", "1", ";[KELD]\r\n[KELD]\r\nPort=1\r\n"},
    {"ReplacedInPlace",
     "; settings \xE9\xFF\0\r\n"
     "[Other]\r\nPort=1\r\n\r\n"
     "  [ keld ] ; the cable\r\n"
     "; which port\r\n"
     "Baud = 9600\r\n"
     "  port = \\\\.\\COM1  \r\n"
     "Extra=\"y\"\r\n"
     "\r\n"
     "[Last]\r\nz=1\r\n"s,
     "Port", "\\\\.\\COM5",
     "; settings \xE9\xFF\0\r\n"
     "[Other]\r\nPort=1\r\n\r\n"
     "  [ keld ] ; the cable\r\n"
     "; which port\r\n"
     "Baud = 9600\r\n"
     "Port=\\\\.\\COM5\r\n"
     "Extra=\"y\"\r\n"
     "\r\n"
     "[Last]\r\nz=1\r\n"s},
    {"ReplacedKeepsEachLinesOwnLineEnd", "[KELD]\nPort=1\r\nA=2\n", "Port", "3", "[KELD]\nPort=3\r\nA=2\n"},
    {"ReplacedLastLineWithoutLineEnd", "[KELD]\nPort=1", "Port", "22", "[KELD]\nPort=22"},
    {"ReplacedWithTheNameAsPassed", "[KELD]\r\nPORT=1\r\n", "Port", "2", "[KELD]\r\nPort=2\r\n"},
    {"ReplacedByAnEmptyValue", "[KELD]\r\nPort=1\r\n", "Port", "", "[KELD]\r\nPort=\r\n"},
    {"FirstOfTwoSectionsChanges", "[KELD]\r\nPort=1\r\n[KELD]\r\nPort=2\r\n", "Port", "3",
     "[KELD]\r\nPort=3\r\n[KELD]\r\nPort=2\r\n"},
    {"FirstOfTwoKeysChanges", "[KELD]\r\nPort=1\r\nPort=2\r\n", "Port", "3", "[KELD]\r\nPort=3\r\nPort=2\r\n"},
    {"CommentedKeyStays", "[KELD]\r\n;Port=1\r\nPort=2\r\n", "Port", "3", "[KELD]\r\n;Port=1\r\nPort=3\r\n"},
    {"KeyAddedAfterTheSectionsLastKey", "[KELD]\r\nBaud=1\r\n\r\n; next\r\n[Other]\r\nA=1\r\n", "Port", "2",
     "[KELD]\r\nBaud=1\r\nPort=2\r\n\r\n; next\r\n[Other]\r\nA=1\r\n"},
    {"KeyAddedAfterAnEmptySectionsHeader", "[ keld ]\n\n[Other]\n", "Port", "2", "[ keld ]\nPort=2\n\n[Other]\n"},
    {"KeyAddedAfterHeaderWithoutLineEnd", "[KELD]", "Port", "2", "[KELD]\r\nPort=2\r\n"},
    {"KeyAddedAfterKeyWithoutLineEnd", "[KELD]\nBaud=1", "Port", "2", "[KELD]\nBaud=1\nPort=2\n"},
    {"KeyAddedToTheFirstOfTwoSections", "[KELD]\nA=1\n[KELD]\nB=2\n", "Port", "3",
     "[KELD]\nA=1\nPort=3\n[KELD]\nB=2\n"},
    {"ValueWrittenAsGiven", "[KELD]\r\nPort=1\r\n", "Port", " \"a\" ", "[KELD]\r\nPort= \"a\" \r\n"},
};

INSTANTIATE_TEST_SUITE_P(IniFile, Write, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& case_info) {
                             // Follows the same rule for names as the Read suite above.
                             return std::string(case_info.param.name);
                         });

using IniFileTest = IniDir;

TEST_F(IniFileTest, EachCallGoesToTheFile) {
    IniFile ini(file());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), kDefault);
    // Reading must not create the file.
    EXPECT_FALSE(fs::exists(file()));

    // The file changes behind the back of `ini`, which has already read once; the next read must
    // see the new content.
    write_bytes(file(), "[KELD]\r\nPort=1\r\n");
    EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), "1");
    ini.write_string("KELD", "Port", "2");
    // Baud is added between two writes of the same object. Had it kept its own copy of the file,
    // the second write would lose this line. The old bytes are read before write_bytes empties the
    // file, since arguments are evaluated before the call.
    write_bytes(file(), *read_bytes(file()) + "Baud=9600\r\n");
    ini.write_string("KELD", "Port", "3");
    EXPECT_EQ(read_bytes(file()), "[KELD]\r\nPort=3\r\nBaud=9600\r\n");
}

TEST_F(IniFileTest, ReadsBackWhatItWrote) {
    // Values that could be taken for something else in the file: an empty one, one with an equals
    // sign, one that looks like a comment and one that looks like a section header. They follow
    // "Port=" on the line, so they must come back unchanged.
    const std::string values[] = {"\\\\.\\COM5", "", "a=b", "x ; y", "[KELD]", "\xE9t\xE9", "/dev/ttyUSB0"};
    IniFile ini(file());
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ini.write_string("KELD", "Port", value);
        EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), value);
        // A second object with other letter case shows that the value is in the file and not just
        // remembered by `ini`.
        EXPECT_EQ(IniFile(file()).read_string("keld", "PORT", kDefault), value);
    }
    ini.write_string("KELD", "Port", "\\\\.\\COM5");
    ini.write_string("KELD", "Baud", "9600");
    ini.write_string("Other", "Port", "7");
    // The loop above reads each value back without this call, so write_string alone already
    // reaches the file.
    ini.update_file();
    // Port is replaced where it stands, Baud goes behind it and the unknown section goes to the
    // end, so the result follows the order of the first writes.
    EXPECT_EQ(read_bytes(file()), "[KELD]\r\nPort=\\\\.\\COM5\r\nBaud=9600\r\n[Other]\r\nPort=7\r\n");
    EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), "\\\\.\\COM5");
    EXPECT_EQ(ini.read_string("KELD", "Baud", kDefault), "9600");
    EXPECT_EQ(ini.read_string("Other", "Port", kDefault), "7");
}

#if defined(__unix__)
TEST_F(IniFileTest, KeepsThePermissions) {
    write_bytes(file(), "[KELD]\nPort=1\n");
    // This is 0640. A new file under the common umask 022 would get 0644, so a write that swapped
    // in a new file without copying the mode would be noticed.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file(), mode);
    IniFile(file()).write_string("KELD", "Port", "2");
    EXPECT_EQ(fs::status(file()).permissions(), mode);
}

TEST_F(IniFileTest, WritesThroughALink) {
    write_bytes(dir_ / "real.ini", "[KELD]\nPort=1\n");
    // The link holds a relative name, which is resolved from the link's folder and not from the
    // current directory.
    fs::create_symlink("real.ini", file());
    IniFile(file()).write_string("KELD", "Port", "2");
    // A write that replaced the name KELD.ini, and not the file behind it, would leave a regular
    // file here.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_bytes(dir_ / "real.ini"), "[KELD]\nPort=2\n");
}
#endif

// ---------------------------------------------------------------------------------------------------------
// Failed writes
//
// The tests often run as root, and root writes into a folder or file whatever its mode, so the mode cases
// are skipped then. What stops root as well: a folder that does not exist, a "folder" that is a regular
// file, a target that is a folder, the immutable attribute (chattr +i; needs a file system with attributes
// and the right to set them, else skipped) and the file size limit (RLIMIT_FSIZE), which stands for a full
// disk: the write of the temporary file fails halfway.

enum class Obstacle {
    kFolderMissing,
    kFolderIsAFile,
    kFileIsAFolder,
    kFolderReadOnly,
    kFileReadOnly,
    kFolderImmutable,
    kFileImmutable,
    kDiskFull,
};

// Serves both the failure output and the test names, so the texts are limited to letters. With no
// default in the switch, compilers can warn when a new enumerator has no case.
const char* obstacle_name(Obstacle o) {
    switch (o) {
        case Obstacle::kFolderMissing:
            return "FolderMissing";
        case Obstacle::kFolderIsAFile:
            return "FolderIsAFile";
        case Obstacle::kFileIsAFolder:
            return "FileIsAFolder";
        case Obstacle::kFolderReadOnly:
            return "FolderReadOnly";
        case Obstacle::kFileReadOnly:
            return "FileReadOnly";
        case Obstacle::kFolderImmutable:
            return "FolderImmutable";
        case Obstacle::kFileImmutable:
            return "FileImmutable";
        case Obstacle::kDiskFull:
            return "DiskFull";
    }
    // For a value outside the enumerators; it would not do as a test name.
    return "?";
}

void PrintTo(Obstacle o, std::ostream* os) {
    *os << obstacle_name(o);
}

class WriteFailure : public IniDir, public ::testing::WithParamInterface<Obstacle> {
protected:
    // False when the file system or our rights do not allow it.
    bool set_immutable(const fs::path& path) {
        // The object goes into the member and not into a local, so it lives on after this call and
        // through the checks of the test. It is stored whether or not it succeeded; ok() gives the
        // result.
        immutable_.push_back(std::make_unique<ScopedImmutable>(path));
        return immutable_.back()->ok();
    }

    // Members of a derived class are destroyed before those of its base, so these objects are gone
    // before temp_ is.
    std::vector<std::unique_ptr<ScopedImmutable>> immutable_;
};

#if defined(__linux__)
// Files of this process cannot grow beyond `bytes` while it lives; writing past that fails with EFBIG
// instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore = {};
        // By default SIGXFSZ ends the process. It is ignored before the limit is set, so there is
        // no moment in which a write could still raise it with that effect.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        // Just the soft limit is lowered. The hard limit stays, which lets a process without
        // special rights raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit is lifted first, and then the old signal action comes
    // back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    // A copy would put the old limit back as soon as it was destroyed, while the first object
    // still counts on its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_limit_{};
    struct sigaction old_action_ = {};
};
#endif

// Each case sets up one obstacle, tries a write that must fail with an AppError naming the target,
// and then checks that the good file and the folder's listing are as before.
TEST_P(WriteFailure, ThrowsAndChangesNothing) {
    const std::string old = "; settings\r\n[KELD]\r\nPort=\\\\.\\COM1\r\n";
    write_bytes(file(), old);
    // Some obstacles need another path. The file at file() exists in all cases and must survive in
    // each of them.
    std::string target = file();
    switch (GetParam()) {
        case Obstacle::kFolderMissing:
            target = (dir_ / "absent" / "KELD.ini").string();
            break;
        case Obstacle::kFolderIsAFile:
            // The path leads through a regular file, so the system cannot resolve it to anything
            // inside.
            write_bytes(dir_ / "plain", "not a folder");
            target = (dir_ / "plain" / "KELD.ini").string();
            break;
        case Obstacle::kFileIsAFolder:
            target = (dir_ / "folder.ini").string();
            // The target exists but is a folder. The listing taken below includes it, so it does
            // not count as a leftover.
            fs::create_directory(target);
            break;
        case Obstacle::kFolderReadOnly:
            // A file that is not there cannot be made in it (a writable one is written in place, see
            // WriteInPlace). Root writes anywhere: the write is then tried by an unprivileged user.
            target = (dir_ / "new.ini").string();
            give_to_unprivileged_user();
            // Read and execute are left, so the folder can still be listed and its files opened,
            // but no name can be added.
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
            break;
        case Obstacle::kFileReadOnly:
            give_to_unprivileged_user();
            // The folder stays writable, so a new file could still be renamed over this one. The
            // test asks for the read-only mode to be respected all the same.
            fs::permissions(file(), fs::perms::owner_read);
            break;
        case Obstacle::kFolderImmutable:
            // A new name is needed here, since an immutable folder refuses new entries but not
            // changes to the content of files already in it.
            target = (dir_ / "new.ini").string();
            if (!set_immutable(dir_)) {
                // GTEST_SKIP returns from the test at once, so none of the checks below run.
                GTEST_SKIP() << "cannot make the folder immutable here";
            }
            break;
        case Obstacle::kFileImmutable:
            if (!set_immutable(file())) {
                GTEST_SKIP() << "cannot make the file immutable here";
            }
            break;
        case Obstacle::kDiskFull:
#if !defined(__linux__)
            GTEST_SKIP() << "no file size limit here";
#endif
            break;
    }
    // Taken after the obstacle is in place, so what the setup itself made is part of the expected
    // state.
    const std::vector<std::string> before = listing(dir_);

    // Whether the write failed with the right message.
    auto attempt = [&]() -> bool {
        // Made inside the lambda, so that the whole use of the file happens in the child when the
        // write is tried as "nobody".
        IniFile ini(target);
        // Long enough to cross the file size limit.
        const std::string value(300, 'x');
        try {
            // Only around the write: the test's own output may go to a file too.
#if defined(__linux__)
            std::optional<FileSizeLimit> limit;
            if (GetParam() == Obstacle::kDiskFull) {
                // The old text has 12 + 8 + 15 = 35 bytes, so the limit is 45. The new content
                // needs 12 + 8 + 5 + 300 + 2 = 327, so writing can begin but not finish.
                limit.emplace(old.size() + 10);
            }
#endif
            ini.write_string("KELD", "Port", value);
        } catch (const AppError& e) {
            // rfind with position 0 tests for a prefix. What follows the target differs by cause
            // and is not compared. `limit` was destroyed when the exception left the try block, so
            // this code runs without it.
            return std::string(e.what()).rfind("Unable to write to " + target, 0) == 0;
        }
        // No exception means that the write went through, which counts as a failed attempt.
        return false;
    };
    EXPECT_TRUE(unprivileged_ ? as_unprivileged_user([&] { return attempt(); }) : attempt());

    // Compares the original file even where the target was another path.
    EXPECT_EQ(read_bytes(file()), old);
    EXPECT_EQ(listing(dir_), before);
    EXPECT_EQ(IniFile(file()).read_string("KELD", "Port", kDefault), "\\\\.\\COM1");
}

INSTANTIATE_TEST_SUITE_P(IniFile, WriteFailure,
                         ::testing::Values(Obstacle::kFolderMissing, Obstacle::kFolderIsAFile, Obstacle::kFileIsAFolder,
                                           Obstacle::kFolderReadOnly, Obstacle::kFileReadOnly,
                                           Obstacle::kFolderImmutable, Obstacle::kFileImmutable, Obstacle::kDiskFull),
                         [](const ::testing::TestParamInfo<Obstacle>& case_info) {
                             // A new obstacle has to be added to the list above as well as to the
                             // enum, to obstacle_name and to the switch in the test, or no test is
                             // run for it.
                             return std::string(obstacle_name(case_info.param));
                         });

// The cases where the file itself may be written but no new file may be made next to it, and where
// the writer is not the file's owner: the file is updated, stays where and whose it is, and no stray
// file is left.
class WriteInPlace : public IniDir {};

TEST_F(WriteInPlace, AWritableFileInAReadOnlyFolderIsUpdated) {
    const std::string old = "; settings\r\n[KELD]\r\nPort=\\\\.\\COM1\r\n[Other]\r\nKey=1\r\n";
    write_bytes(file(), old);
    give_to_unprivileged_user();
    // No temporary file can be made next to the settings file now, so the update has to go into
    // the existing file.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const std::vector<std::string> before = listing(dir_);
    const std::string target = file();
    EXPECT_TRUE(as_unprivileged_user([&target] {
        IniFile(target).write_string("KELD", "Port", "\\\\.\\COM7");
        // Read back inside the body, so the same user who wrote the value also has to be able to
        // read it.
        return IniFile(target).read_string("KELD", "Port", kDefault) == "\\\\.\\COM7";
    }));
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    // The comment line and the other section must come through unchanged, not just the new value.
    EXPECT_EQ(read_bytes(file()), "; settings\r\n[KELD]\r\nPort=\\\\.\\COM7\r\n[Other]\r\nKey=1\r\n");
    EXPECT_EQ(listing(dir_), before);
    // A shorter value leaves no tail of the longer one behind.
    EXPECT_TRUE(as_unprivileged_user([&target] {
        // The value shrinks from eight characters to one, so the file has to end seven bytes
        // earlier than before.
        IniFile(target).write_string("KELD", "Port", "0");
        return true;
    }));
    EXPECT_EQ(read_bytes(file()), "; settings\r\n[KELD]\r\nPort=0\r\n[Other]\r\nKey=1\r\n");
}

#if defined(__unix__)
TEST_F(WriteInPlace, RootWritingInAUsersFolderLeavesTheFileToItsOwner) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root writes files that belong to another user";
    }
    write_bytes(file(), "[KELD]\r\nPort=0\r\n");
    // Hands over the file and its folder, but the next write does not go through
    // as_unprivileged_user and so runs as root.
    give_to_unprivileged_user();
    IniFile(file()).write_string("KELD", "Port", "\\\\.\\COM33");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // A new file made by root and put in the old one's place would belong to user 0 unless its
    // owner was set.
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(read_bytes(file()), "[KELD]\r\nPort=\\\\.\\COM33\r\n");
    // So the user can go on writing it.
    EXPECT_TRUE(as_unprivileged_user([this] {
        // Run as "nobody", this fails if root's write took the file away from its owner.
        IniFile(file()).write_string("KELD", "Port", "0");
        return true;
    }));
    EXPECT_EQ(read_bytes(file()), "[KELD]\r\nPort=0\r\n");
}
#endif

// ---------------------------------------------------------------------------------------------------------
// A settings file that is not what it seems: links, second names, other owners, planted pipes, huge
// files. The program is often run as root in a user's folder, where that user may have put anything.

#if defined(__linux__)
class Planted : public IniDir {
protected:
    // A file that only root may change, standing for one in /etc.
    fs::path system_file() {
        const fs::path path = dir_ / "system.conf";
        // A fixed text that the tests compare afterwards; any write that reached this file would
        // change it.
        write_bytes(path, "root only\n");
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // `path` (a link or a file) belongs to "nobody".
    static void give(const fs::path& path) { as_nobody::give(path); }

    // The write of a port, and the message it ends with ("" when it worked).
    static std::string try_write(const std::string& path) {
        // Turns an AppError into its text, so tests can compare refusals as strings. Any other
        // exception passes through and fails the test.
        try {
            IniFile(path).write_string("KELD", "Port", "\\\\.\\COM33");
        } catch (const AppError& e) {
            return e.what();
        }
        return "";
    }
};

// One combination of who owns the link, who owns its target and who writes. The flags are
// independent, so the table can vary one at a time.
struct LinkCase {
    const char* name;
    bool link_of_nobody;    // the link belongs to "nobody" (else to root)
    bool target_of_nobody;  // so does the file it names
    bool run_as_nobody;
    // The text is compared when root writes; for a writer in the child just the refusal itself can
    // be seen.
    const char* refusal;  // a part of the message; nullptr when the write goes through the link
};

TEST_F(Planted, ALinkIsWrittenThroughOnlyWhenItAndItsFileAreTheWritersOwn) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to make files of other users";
    }
    // The write goes through when link, target and writer belong to the same user, which holds for
    // the first and the fourth row. In the others one owner differs, and the message names the
    // link or the file accordingly.
    const LinkCase cases[] = {
        {"root's link to root's file", false, false, false, nullptr},
        {"another user's link, written by root", true, false, false, "link that belongs to another user"},
        {"root's link to another user's file", false, true, false, "file that belongs to another user"},
        {"a user's link to the user's file", true, true, true, nullptr},
        {"a user's link to root's file, written by the user", true, false, true, "file that belongs to another user"},
    };
    ::chmod(dir_.c_str(), 0777);
    // The folder is open to all and each target gets mode 0666, so no file mode stops a write
    // here. What differs between the cases is ownership alone.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / "target.ini";
        const fs::path link = dir_ / "KELD.ini";
        // Removes the link itself and not its target. It has to go, since create_symlink fails on
        // a name that is taken.
        fs::remove(link);
        // Puts the port back to 0, so a value written in an earlier case cannot pass for one
        // written in this one.
        write_bytes(target, "[KELD]\r\nPort=0\r\n");
        ::chown(target.c_str(), c.target_of_nobody ? kNobody : 0, c.target_of_nobody ? kNobody : 0);
        ::chmod(target.c_str(), 0666);
        fs::create_symlink("target.ini", link);
        if (c.link_of_nobody) {
            give(link);
        }
        // Set by hand, because give_to_unprivileged_user would also hand over the folder and the
        // target and so undo the owners chosen above.
        unprivileged_ = c.run_as_nobody;
        std::string message;
        const bool wrote = as_unprivileged_user([&] {
            // When the body runs in the child, this assignment does not reach the test's own
            // `message`; `wrote` is what comes back.
            message = try_write(link.string());
            return message.empty();
        });
        // Whether written or refused, the link must still be a link.
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.refusal == nullptr) {
            EXPECT_TRUE(wrote);
            EXPECT_EQ(read_bytes(target), "[KELD]\r\nPort=\\\\.\\COM33\r\n");
        } else {
            EXPECT_FALSE(wrote);
            EXPECT_EQ(read_bytes(target), "[KELD]\r\nPort=0\r\n");
            // As "nobody" the text stayed in the child and `message` is empty here, so it is
            // checked for root alone.
            if (!c.run_as_nobody) {
                EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            }
        }
    }
}

TEST_F(Planted, RootIsNotLedToWriteASystemFile) {
    if (!running_as_root()) {
        GTEST_SKIP() << "needs root to make files of other users";
    }
    // The file is made before the folder goes to "nobody", and it stays root's own, as a system
    // file would.
    const fs::path system = system_file();
    ::chown(dir_.c_str(), kNobody, kNobody);
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link to it",
         [&] {
             fs::create_symlink(system, file());
             give(file());
         }},
        {"a second name for it", [&] { fs::create_hard_link(system, file()); }},
        {"a link to a name that is not there yet",
         [&] {
             // The target does not exist. Following the link would create new.conf, which the
             // check at the end of the loop looks for.
             fs::create_symlink(dir_ / "new.conf", file());
             give(file());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away just this name. With the hard link the system file lives on under its first
        // name.
        fs::remove(file());
        c.plant();
        const std::string message = try_write(file());
        // The fixed start of the message has to name the path as the caller gave it, not the place
        // a link leads to.
        EXPECT_EQ(message.rfind("Unable to write to " + file() + ": ", 0), 0U) << message;
        EXPECT_EQ(read_bytes(system), "root only\n");
        EXPECT_FALSE(fs::exists(dir_ / "new.conf"));
    }
}

TEST_F(Planted, AFileWithOtherNamesIsWrittenInPlace) {
    write_bytes(file(), "[KELD]\r\nPort=0\r\n");
    // Unlike in the test before, the folder is not handed to another user. Putting a new file in
    // place of KELD.ini would leave also.ini with the old text, and each name would then have a
    // count of 1.
    fs::create_hard_link(file(), dir_ / "also.ini");
    EXPECT_EQ(try_write(file()), "");
    EXPECT_EQ(read_bytes(dir_ / "also.ini"), "[KELD]\r\nPort=\\\\.\\COM33\r\n");
    EXPECT_EQ(fs::hard_link_count(file()), 2U);
}

TEST_F(Planted, AFileKeepsItsExtendedAttributes) {
    write_bytes(file(), "[KELD]\r\nPort=0\r\n");
    // Writes four bytes without a terminator; flag 0 creates the attribute or replaces it. Not all
    // file systems support this, hence the skip.
    if (::setxattr(file().c_str(), "user.origin", "mine", 4, 0) != 0) {
        GTEST_SKIP() << "no extended attributes on this file system";
    }
    EXPECT_EQ(try_write(file()), "");
    // Filled with zeros and longer than the attribute, so the four bytes read into it end as a C
    // string.
    char value[8] = {};
    // getxattr returns the length, or -1 when the attribute is gone, as it would be on a new file
    // that did not get a copy.
    EXPECT_EQ(::getxattr(file().c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "mine");
    EXPECT_EQ(read_bytes(file()), "[KELD]\r\nPort=\\\\.\\COM33\r\n");
}

TEST_F(Planted, AFileRootMakesInAUsersFolderIsThatUsers) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root makes files in another user's folder";
    }
    ::chown(dir_.c_str(), kNobody, kNobody);
    // There is no file yet, so root has to create it in a folder that belongs to "nobody".
    EXPECT_EQ(try_write(file()), "");
    struct stat st {};
    // lstat does not follow links, so the check that comes next is about the entry itself.
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Owner and group are to be those of the folder's user, not those of the root process that
    // made the file.
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    // Just the flag is set. give_to_unprivileged_user would change the owner of the file and so
    // hide a wrong one.
    unprivileged_ = true;
    EXPECT_TRUE(as_unprivileged_user([this] { return try_write(file()).empty(); })) << "the user goes on writing it";
}

TEST_F(Planted, WhatIsNoSettingsFileIsNeitherReadNorWritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        // Part of the reason, looked for both in what unreadable() tells after a read and in the
        // message of a refused write.
        const char* why;
    };
    const Case cases[] = {
        // A pipe would hold the program for good if it were opened to read.
        {"a pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0666); }, "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        {"a file of just over 64 KiB",
         [](const fs::path& p) { write_bytes(p, "[KELD]\r\nPort=\\\\.\\COM5\r\n" + std::string(64 * 1024, ';')); },
         "bytes long, and a settings file is at most 64 KiB"},
        {"a sparse file of a gigabyte",
         [](const fs::path& p) {
             write_bytes(p, "[KELD]\r\nPort=\\\\.\\COM5\r\n");
             // Extends the file to 2 to the power of 30 bytes, the 1073741824 of the expected
             // message. The added part reads as zeros and takes no disk space on file systems with
             // sparse files.
             fs::resize_file(p, 1ULL << 30);
         },
         "1073741824 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, because the case before may have left a folder; it also accepts a name that
        // does not exist.
        fs::remove_all(file());
        c.plant(file());
        IniFile ini(file());
        // A read does not throw here: it gives the default, and the reason is kept for
        // unreadable().
        EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), kDefault);
        // ASSERT and not EXPECT, since the next line uses the value and must not run without one.
        ASSERT_TRUE(ini.unreadable().has_value());
        EXPECT_NE(ini.unreadable()->why.find(c.why), std::string::npos) << ini.unreadable()->why;
        // The write has to be refused for the same reason as the read, and not replace what is
        // there.
        const std::string message = try_write(file());
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
    }
    // With nothing at the path the read gives the default as well, but this time unreadable() has
    // to stay empty. That is how a caller tells a first start from a file that cannot be used.
    fs::remove_all(file());
    IniFile ini(file());
    EXPECT_EQ(ini.read_string("KELD", "Port", kDefault), kDefault);
    EXPECT_FALSE(ini.unreadable().has_value()) << "a missing file is no problem";
}
#endif

}  // namespace
