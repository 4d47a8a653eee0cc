// SPDX-License-Identifier: GPL-3.0-or-later
// Getting a package ready for an update, at the engine's boundary: every way a file can fail to be one,
// in the order the checks come, and the whole-image rule. The window and kiwel word these faults each
// their own way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "app_error.h"
#include "catalogue.h"
#include "english_texts.h"
#include "package_writer.h"
#include "prepare.h"
#include "temp_dir.h"
#include "test_names.h"

namespace {

using Fault = prepare::Prepared::Fault;

const std::string kWhole = package_writer::sample_package({'H', 1, 6, 1, "", true});

// `text` with its line `index` (counted from 0) replaced.
std::string with_line(std::string text, std::size_t index, const std::string& replacement) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\n', start) + 1;
    }
    return text.replace(start, text.find('\r', start) - start, replacement);
}

struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    Fault fault;
    const char* message;  // a part of the message, where there is one
};

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const Case kCases[] = {
    {"a whole image", [](const auto& p) { write(p, kWhole); }, Fault::None, ""},
    {"no file", [](const auto&) {}, Fault::CannotOpen, "Cannot open file"},
    {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, Fault::CannotOpen, "Cannot open file"},
    {"a pipe", [](const auto& p) { ::mkfifo(p.c_str(), 0666); }, Fault::CannotOpen, "Not a regular file"},
    {"two megabytes", [](const auto& p) { write(p, kWhole + std::string(2'000'000, ';')); }, Fault::TooLarge,
     "bytes long, and a firmware package is at most 1024 KiB"},
    {"two lines", [](const auto& p) { write(p, "Tervan\r\nDevice=72\r\n"); }, Fault::HeaderDamaged,
     "List index out of bounds (2)"},
    {"no version numbers", [](const auto& p) { write(p, with_line(kWhole, 2, "Version=1")); }, Fault::HeaderDamaged,
     "'' is not a valid integer value"},
    {"a type that is no number", [](const auto& p) { write(p, with_line(kWhole, 1, "Device=H")); },
     Fault::HeaderDamaged, "'H' is not a valid integer value"},
    {"five lines", [](const auto& p) { write(p, "Tervan\r\nDevice=72\r\nVersion=1.6\r\nHardware=1\r\n[Hex]\r\n"); },
     Fault::NotForDevice, ""},
    {"other hardware", [](const auto& p) { write(p, with_line(kWhole, 3, "Hardware=2")); }, Fault::NotForDevice, ""},
    {"a bad line in block 3", [](const auto& p) { write(p, with_line(kWhole, 6 + 18 + 4, "not hex at all!!")); },
     Fault::BadLine, ""},
    {"no data", [](const auto& p) { write(p, kWhole.substr(0, kWhole.find("[Hex]") + 7)); }, Fault::NoData, ""},
    {"ten blocks",
     [](const auto& p) {
         write(p, package_writer::sample_package({'H', 1, 6, 1, "", true}, 10));
     },
     Fault::NotWholeImage, ""},
    {"98 blocks",
     [](const auto& p) {
         write(p, package_writer::sample_package({'H', 1, 6, 1, "", true}, 98));
     },
     Fault::TooManyBlocks, ""},
    {"200 blocks",
     [](const auto& p) {
         write(p, package_writer::sample_package({'H', 1, 6, 1, "", true}, 200));
     },
     Fault::TooManyBlocks, ""},
};

class Prepare : public ::testing::TestWithParam<Case> {};

TEST_P(Prepare, SaysWhatKeepsAPackageFromGoing) {
    const Case& c = GetParam();
    const TempDir dir;
    const auto path = dir.path() / "fw.upd";
#ifdef __EMSCRIPTEN__
    // Node's file system under the WebAssembly build makes no pipes: what it makes for one is none.
    if (std::string_view(c.name) == "a pipe") {
        GTEST_SKIP() << "this file system makes no pipes";
    }
#endif
    c.make(path);
    const prepare::Prepared p = prepare::prepare(files::place(path.string()), 'H', 1, prepare::WholeImage::Required);
    EXPECT_EQ(static_cast<int>(p.fault), static_cast<int>(c.fault)) << p.message;
    EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
    if (c.fault == Fault::None) {
        EXPECT_EQ(p.checked.blocks.size(), 97U);
        EXPECT_EQ(p.checked.major, 1);
        EXPECT_EQ(p.checked.minor, 6);
    }
    if (c.fault == Fault::BadLine) {
        EXPECT_EQ(p.checked.bad_line, 29);
    }
    if (c.fault == Fault::NotWholeImage) {
        EXPECT_EQ(p.checked.image_blocks, 97U);
        // Told to send it all the same, it goes.
        const prepare::Prepared forced =
            prepare::prepare(files::place(path.string()), 'H', 1, prepare::WholeImage::NotRequired);
        EXPECT_EQ(static_cast<int>(forced.fault), static_cast<int>(Fault::None));
        EXPECT_EQ(forced.checked.blocks.size(), p.checked.blocks.size());
    }
    if (c.fault == Fault::TooManyBlocks) {
        // The device has no room for them: not even told to send it all the same does it go.
        const prepare::Prepared forced =
            prepare::prepare(files::place(path.string()), 'H', 1, prepare::WholeImage::NotRequired);
        EXPECT_EQ(static_cast<int>(forced.fault), static_cast<int>(Fault::TooManyBlocks));
        EXPECT_EQ(forced.checked.image_blocks, 97U);
    }
}

INSTANTIATE_TEST_SUITE_P(Package, Prepare, ::testing::ValuesIn(kCases), NameOfCase());

TEST(Catalogue, FindsThePackagesOfADeviceHighestVersionFirst) {
    const TempDir dir;
    write(dir.path() / "b-1.7.UPD", package_writer::sample_package({'H', 1, 7, 1, "", true}));
    write(dir.path() / "a-1.6.upd", kWhole);
    write(dir.path() / "c-hw2.upd", package_writer::sample_package({'H', 2, 0, 2, "", true}));
    write(dir.path() / "d-k40.upd", package_writer::sample_package({'I', 3, 0, 1, "", true}));
    write(dir.path() / "e-short.upd", "Tervan\r\nDevice=72\r\n");
    write(dir.path() / "notes.txt", kWhole);
    std::vector<std::string> found;
    catalogue::find(files::open_folder(dir.path().string()).folder, 'H', 1,
                    [&found](const catalogue::Entry& e) { found.push_back(e.file + " " + e.version); });
    EXPECT_EQ(found, (std::vector<std::string>{"b-1.7.UPD 1.7", "a-1.6.upd 1.6"}));

    // The survey tells of every package why it does not fit, in the same order: those that may go as
    // they are first, then the others highest version first, those without a version last.
    const std::vector<catalogue::Survey> all =
        catalogue::survey(files::open_folder(dir.path().string()).folder, 'H', 1);
    ASSERT_EQ(all.size(), 5U);
    EXPECT_TRUE(all[0].fits && all[0].usable);
    EXPECT_EQ(all[0].file, "b-1.7.UPD");
    EXPECT_TRUE(all[1].fits && all[1].usable);
    EXPECT_EQ(all[1].file, "a-1.6.upd");
    EXPECT_EQ(all[2].file, "d-k40.upd");
    EXPECT_NE(all[2].why.find("device type"), std::string::npos) << all[2].why;
    EXPECT_EQ(all[3].file, "c-hw2.upd");
    EXPECT_NE(all[3].why.find("hardware"), std::string::npos) << all[3].why;
    EXPECT_EQ(all[4].file, "e-short.upd");
    EXPECT_FALSE(all[4].fits);

    // A package whose hardware code is no number stops the search there; what was found before stays.
    write(dir.path() / "a-0-bad.upd", with_line(kWhole, 3, "Hardware=one"));
    found.clear();
    EXPECT_THROW(catalogue::find(files::open_folder(dir.path().string()).folder, 'H', 1,
                                 [&found](const catalogue::Entry& e) { found.push_back(e.file); }),
                 AppError);
    EXPECT_TRUE(found.empty());
}

TEST(Catalogue, OrdersVersionsAsNumbersAndTiesByName) {
    const TempDir dir;
    // Named so that the order of the names is none of the orders of the versions.
    const std::pair<const char*, std::string> packages[] = {
        {"a.upd", "1.3"}, {"b.upd", "2.5"},  {"c.upd", "1.4"},  {"d.upd", "2.0"}, {"e.upd", "2.2"},
        {"f.upd", "2.9"}, {"g.upd", "2.10"}, {"h.upd", "beta"}, {"i.upd", "2.2"}, {"j.upd", "0.0"},
    };
    for (const auto& [name, version] : packages) {
        write(dir.path() / name, "Tervan\r\nDevice=72\r\nVersion=" + version + "\r\nHardware=1\r\nx\r\nx\r\n");
    }
    std::vector<std::string> found;
    catalogue::find(files::open_folder(dir.path().string()).folder, 'H', 1,
                    [&found](const catalogue::Entry& e) { found.push_back(e.file + " " + e.version); });
    EXPECT_EQ(found, (std::vector<std::string>{"g.upd 2.10", "f.upd 2.9", "b.upd 2.5", "e.upd 2.2", "i.upd 2.2",
                                               "d.upd 2.0", "c.upd 1.4", "a.upd 1.3", "j.upd 0.0", "h.upd beta"}));
    std::vector<std::string> surveyed;
    for (const catalogue::Survey& s : catalogue::survey(files::open_folder(dir.path().string()).folder, 'H', 1)) {
        surveyed.push_back(s.file + " " + s.version);
    }
    EXPECT_EQ(surveyed, found);
}

}  // namespace
