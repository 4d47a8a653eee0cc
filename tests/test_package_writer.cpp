// SPDX-License-Identifier: GPL-3.0-or-later
// The package writer, and the version tag through which the simulated device learns the version of a
// complete image: both sides of that convention, and the packages read back the way the program reads
// them.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "crc16.h"
#include "device.h"
#include "hex_section.h"
#include "package.h"
#include "package_writer.h"
#include "params.h"
#include "temp_dir.h"

namespace {

using package_writer::Header;
using Bytes = std::vector<std::uint8_t>;

// The division drops a remainder, so the image has to be a whole number of blocks, as make_image
// returns it.
std::vector<FirmwareBlock> blocks_of(const Bytes& image) {
    std::vector<FirmwareBlock> out(image.size() / kBlockSize);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize), kBlockSize, out[i].begin());
    }
    return out;
}

TEST(PackageWriter, ThePackageReadsBackAsWritten) {
    struct Case {
        const char* name;
        Header header;
        std::size_t blocks;
    };
    // A Header gives the version before the hardware code, a tag the other way round: {'K', 2, 0,
    // 3} here is version 2.0 for hardware 3, and its tag is {'K', 3, 2, 0}.
    const Case cases[] = {
        {"Kiwel 20, CR LF", {'H', 1, 6, 1, "demo build", true}, 97},
        {"R-series, LF", {'K', 2, 0, 3, "", false}, 33},
        {"programming card, two-digit minor", {'F', 0, 12, 255, "card", true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 50 bytes per block the firmware stays shorter than the image, 4850 bytes for 97
        // blocks. That leaves a gap before the tag, which the check for an erased byte right after
        // the firmware relies on.
        const Bytes firmware = package_writer::sample_firmware(c.blocks * 50, 7);
        const Bytes image = package_writer::make_image(firmware, c.blocks,
                                                       {c.header.type, c.header.hw, c.header.major, c.header.minor});
        const std::string text = package_writer::package_text(c.header, image);

        const std::vector<std::string> lines = package::split_lines(text);
        ASSERT_GE(lines.size(), 6U);
        EXPECT_EQ(package::to_int(package::header_value(lines[1])), c.header.type);
        EXPECT_EQ(package::version_numbers(lines[2]), std::make_pair(int{c.header.major}, int{c.header.minor}));
        EXPECT_EQ(package::to_int(package::header_value(lines[3])), c.header.hw);
        EXPECT_EQ(text.find('\r') != std::string::npos, c.header.crlf);

        const package::HexSection hex = package::read_hex_section(text);
        EXPECT_TRUE(hex.found);
        EXPECT_EQ(hex.bad_line, 0);
        EXPECT_EQ(hex.blocks, blocks_of(image));
        // The firmware first, erased bytes after it, the tag last.
        EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.begin()));
        EXPECT_EQ(image[firmware.size()], 0xFF);
        EXPECT_EQ(version_tag::read(image.data(), image.size()),
                  (version_tag::Tag{c.header.type, c.header.hw, c.header.major, c.header.minor}));
        // The tag's CRC covers the whole image: one changed byte anywhere, and there is no tag.
        for (const std::size_t at : {std::size_t{0}, image.size() / 2, image.size() - 3}) {
            // Each offset starts from a fresh copy, so one flipped bit is the sole difference from
            // the image that had a valid tag.
            Bytes damaged = image;
            damaged[at] ^= 0x01;
            EXPECT_EQ(version_tag::read(damaged.data(), damaged.size()), std::nullopt) << "byte " << at;
        }
    }
}

TEST(PackageWriter, RefusesWhatCannotMakeAPackage) {
    const version_tag::Tag tag{'H', 1, 1, 0};
    EXPECT_NO_THROW(package_writer::make_image(Bytes(64), 1, tag));
    EXPECT_THROW(package_writer::make_image(Bytes(65), 1, tag), std::invalid_argument);  // no room for the tag
    EXPECT_THROW(package_writer::make_image({}, 0, tag), std::invalid_argument);
    const Bytes image(72, 0);
    EXPECT_THROW(package_writer::package_text({}, Bytes(71)), std::invalid_argument);
    EXPECT_THROW(package_writer::package_text({}, {}), std::invalid_argument);
    // The header is read by line position, so a line break in the comment would split one line
    // into two. A tab and text outside ASCII are refused as well.
    for (const char* comment : {"two\nlines", "Прошивка", "tab\there"}) {
        SCOPED_TRACE(comment);
        Header h;
        h.comment = comment;
        EXPECT_THROW(package_writer::package_text(h, image), std::invalid_argument);
    }
}

TEST(PackageWriter, SamplesAreTheSameEveryTimeAndDifferByVersion) {
    const Header a{'H', 1, 4, 1, "", true};
    Header b = a;
    b.minor = 6;
    EXPECT_EQ(package_writer::sample_package(a), package_writer::sample_package(a));
    const auto blocks_a = package::read_hex_section(package_writer::sample_package(a)).blocks;
    const auto blocks_b = package::read_hex_section(package_writer::sample_package(b)).blocks;
    // Stops the test if the count is wrong, since front() below needs a block. The first blocks
    // differ although the tag lies at the end of the image, so the version changes the sample
    // firmware itself, not just its tag.
    ASSERT_EQ(blocks_a.size(), 97U);
    EXPECT_NE(blocks_a.front(), blocks_b.front());
    EXPECT_EQ(package::read_hex_section(package_writer::sample_package({'K', 1, 0, 1, "", true})).blocks.size(), 33U);
    EXPECT_EQ(package::read_hex_section(package_writer::sample_package(a, 5)).blocks.size(), 5U);
}

// --- The simulated device takes the version of a complete tagged image --------------------------------

Bytes block_frame(const FirmwareBlock& data) {
    // Three fixed bytes, the data, then the CRC with its high byte first. The CRC covers the data
    // alone: accumulate passes it byte by byte through crc16_update, starting from kCrc16Start.
    Bytes f(3 + kBlockSize + 2);
    f[0] = 0x55;
    f[1] = 0x4D;
    f[2] = 0x46;
    std::copy(data.begin(), data.end(), f.begin() + 3);
    const std::uint16_t crc = std::accumulate(data.begin(), data.end(), kCrc16Start, crc16_update);
    f[3 + kBlockSize] = static_cast<std::uint8_t>(crc >> 8);
    f[4 + kBlockSize] = static_cast<std::uint8_t>(crc & 0xFF);
    return f;
}

Bytes read_frame(std::uint8_t address) {
    // The last byte is the low byte of the sum of those after 0x55. For address 0x40 the sum 0x4D
    // + 0x52 + 0x40 + 0x30 is 0x10F, so 0x0F is sent.
    return {0x55, 0x4D, 0x52, address, 0x30, static_cast<std::uint8_t>(0x4D + 0x52 + address + 0x30)};
}

void feed(kiwel_sim::Device& d, const Bytes& frame) {
    for (std::uint8_t b : frame) {
        d.receive(b, 0);
    }
}

// Looks the version up without sending a frame, so checking it between blocks does not count as a
// read by the host.
std::pair<int, int> version_of(const kiwel_sim::Device& d) {
    return {d.param(param::kFwMajor), d.param(param::kFwMinor)};
}

TEST(SimDeviceImage, TakesTheVersionOfAnExactImageForItselfAndHasNoneMeanwhile) {
    constexpr std::size_t kNone = 1000;
    struct Case {
        const char* name;
        std::uint8_t type, hw;  // the device
        Header package;
        std::size_t blocks;      // blocks in the package, all sent in order but for:
        std::size_t missing;     // this one, not sent (kNone: none)
        std::size_t twice;       // this one, sent twice in a row (kNone: none)
        std::size_t read_after;  // a read comes after this many blocks (0: none in between)
        bool check;              // that read is a presence check instead: the host starts over
        int refusals;            // blocks the device refuses once (sent again)
        bool keeps;              // the device keeps the version of an image once whole
        bool takes;
    };
    // The right number of blocks is not enough: with block 40 sent twice and 41 left out, 97
    // arrive, but the content is wrong and the tag's CRC fails. With the last block sent twice,
    // the image is whole after 97 and one more follows; a device told to keep the version still
    // reports 1.6, another goes back to 0.0.
    const Case cases[] = {
        {"whole image", 'H', 1, {'H', 1, 6, 1, "", true}, 97, kNone, kNone, 0, false, 0, false, true},
        {"whole image after refusals", 'H', 1, {'H', 2, 0, 1, "", true}, 97, kNone, kNone, 0, false, 9, false, true},
        {"R-series holds 33 blocks", 'K', 2, {'K', 1, 1, 2, "", true}, 33, kNone, kNone, 0, false, 0, false, true},
        {"one block short", 'H', 1, {'H', 1, 6, 1, "", true}, 97, 96, kNone, 0, false, 0, false, false},
        {"a block twice", 'H', 1, {'H', 1, 6, 1, "", true}, 97, kNone, 40, 0, false, 0, false, false},
        {"a block twice and another missing", 'H', 1, {'H', 1, 6, 1, "", true}, 97, 41, 40, 0, false, 0, false, false},
        {"a block too many", 'H', 1, {'H', 1, 6, 1, "", true}, 98, kNone, kNone, 0, false, 0, false, false},
        {"the last block twice, to a device that keeps",
         'H',
         1,
         {'H', 1, 6, 1, "", true},
         97,
         kNone,
         96,
         0,
         false,
         0,
         true,
         true},
        {"the last block twice", 'H', 1, {'H', 1, 6, 1, "", true}, 97, kNone, 96, 0, false, 0, false, false},
        {"another hardware code", 'H', 1, {'H', 1, 6, 2, "", true}, 97, kNone, kNone, 0, false, 0, false, false},
        {"another device type", 'I', 1, {'H', 1, 6, 1, "", true}, 97, kNone, kNone, 0, false, 0, false, false},
        {"a read in the middle", 'H', 1, {'H', 1, 6, 1, "", true}, 97, kNone, kNone, 40, false, 0, false, true},
        {"a presence check in the middle",
         'H',
         1,
         {'H', 1, 6, 1, "", true},
         97,
         kNone,
         kNone,
         40,
         true,
         0,
         false,
         false},
    };
    const Bytes check = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiwel_sim::Device d;
        d.set_type(c.type);
        d.set_hw_code(c.hw);
        // Differs from 0.0 and from the package versions, so an old version left in place would
        // show.
        d.set_version(1, 2);
        d.keep_version(c.keeps);
        const auto blocks = package::read_hex_section(package_writer::sample_package(c.package, c.blocks)).blocks;
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i != c.missing) {
                order.push_back(i);
            }
            if (i == c.twice) {
                order.push_back(i);
            }
        }
        d.refuse_blocks(c.refusals);
        const std::size_t whole = c.type == 'K' ? 33 : 97;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Comes before the block with this index, so 40 means after blocks 0 to 39. After a
            // presence check the device counts anew and gets the other 57, too few for a whole
            // image.
            if (c.read_after != 0 && i == c.read_after) {
                feed(d, c.check ? check : read_frame(param::kFwMajor));
            }
            // The image grows when a block is taken, so a refused one is sent again until it does,
            // and the order is kept. With nine refusals the first block goes out ten times.
            const std::size_t taken = d.image().size();
            while (d.image().size() == taken) {
                feed(d, block_frame(blocks[order[i]]));
            }
            // Its old firmware is overwritten from the first block on, until the image is whole.
            if (i + 1 < whole) {
                // By now i + 1 blocks have been sent, so for 97 this runs up to index 95; after
                // that the outcome depends on the case.
                EXPECT_EQ(version_of(d), std::make_pair(0, 0)) << "block " << i;
            }
        }
        // With a whole count of blocks this read ends the run and run_blocks drops to 0. With
        // fewer, such as the 96 of the case that is one block short, the run stays open and the
        // presence check below clears it.
        feed(d, read_frame(param::kFwMajor));
        EXPECT_EQ(version_of(d),
                  c.takes ? std::make_pair(int{c.package.major}, int{c.package.minor}) : std::make_pair(0, 0));
        if (d.run_blocks() < whole && d.run_blocks() > 0) {
            EXPECT_NE(d.run_blocks(), 0U) << "a read leaves an update under way as it is";
            feed(d, check);
        }
        EXPECT_EQ(d.run_blocks(), 0U) << "a presence check, or a read after a whole image, starts over";
    }
}

TEST(SimDeviceImage, ARefusedBlockLeavesTheFirmwareAsItWas) {
    kiwel_sim::Device d;
    d.set_version(1, 2);
    // As many refusals as blocks sent, so none is taken. The version is given up when a block is
    // taken, not when one arrives.
    d.refuse_blocks(10);
    for (int i = 0; i < 10; ++i) {
        feed(d, block_frame(FirmwareBlock{}));
    }
    feed(d, read_frame(param::kFwMajor));
    EXPECT_TRUE(d.image().empty());
    EXPECT_EQ(version_of(d), std::make_pair(1, 2));
}

TEST(SimDeviceImage, FallsSilentAfterTheBlocksItWasToldOf) {
    kiwel_sim::Device d;
    d.silent_after_blocks(2);
    FirmwareBlock zeros{};
    std::vector<kiwel_sim::TimedByte> replies;
    for (int i = 0; i < 3; ++i) {
        std::size_t n = 0;
        // Each call returns the reply bytes that this one byte brought on, so they are summed over
        // the frame. The third block gets no reply but is still stored, which is why the image
        // ends with three blocks.
        for (std::uint8_t b : block_frame(zeros)) {
            n += d.receive(b, 0).size();
        }
        EXPECT_EQ(n, i < 2 ? 3U : 0U) << "block " << i;
    }
    EXPECT_TRUE(d.silent());
    EXPECT_EQ(d.image().size(), 3U);
}

// --- The kiwel-mkupd program --------------------------------------------------------------------------

int run(const std::string& command) {
    // std::system gives a wait status, not an exit code, so it has to be unpacked. A program ended
    // by a signal gives -1, which matches no expected code. In an && chain the redirection applies
    // to the last command.
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_all(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, which then fails the comparison with a
    // package text. Binary mode keeps CR LF distinct from LF.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MkUpd, WritesWhatTheLibraryWrites) {
    const TempDir dir;
    const std::string tool = KIWEL_MKUPD_PATH;
    const Bytes firmware = package_writer::sample_firmware(1000, 3);
    {
        std::ofstream out(dir.path() / "fw.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    }
    const auto in_dir = [&](const char* name) { return "'" + (dir.path() / name).string() + "'"; };

    // Without --blocks the type sets the size, 33 blocks for K, and without --lf the lines end in
    // CR LF. The version is two whole numbers, so 3.14 has the minor number 14.
    ASSERT_EQ(run(tool + " --type K --version 3.14 --hw 2 --image " + in_dir("fw.bin") + " --comment 'R test' -o " +
                  in_dir("a.upd")),
              0);
    const Header k{'K', 3, 14, 2, "R test", true};
    EXPECT_EQ(read_all(dir.path() / "a.upd"),
              package_writer::package_text(k, package_writer::make_image(firmware, 33, {'K', 2, 3, 14})));

    ASSERT_EQ(run(tool + " --type 72 --version 1.6 --sample --lf --blocks 4 -o " + in_dir("b.upd")), 0);
    EXPECT_EQ(read_all(dir.path() / "b.upd"), package_writer::sample_package({'H', 1, 6, 1, "", false}, 4));

    // Wrong options and unusable input end alike, with code 2 and no x.upd. Among them, 1.256 has
    // a minor number past 255, and the 1000 bytes of fw.bin do not fit two blocks.
    for (const char* args :
         {"--type H --version 1.6 --sample", "--type H --version 1 --sample -o x.upd",
          "--type H --version 1.256 --sample -o x.upd", "--version 1.6 --sample -o x.upd",
          "--type H --version 1.6 -o x.upd", "--type H --version 1.6 --blocks 2 --image fw.bin -o x.upd",
          "--type H --version 1.6 --image missing.bin -o x.upd", "--type H --version 1.6 --sample --what"}) {
        SCOPED_TRACE(args);
        // The relative names fw.bin and x.upd need the test folder as the current one, so the
        // tool's path has to hold from there too.
        EXPECT_EQ(run("cd '" + dir.path().string() + "' && " + tool + " " + args), 2);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.upd"));
    }
    // A target that cannot be written is reported, and what was there stays.
    std::filesystem::create_directory(dir.path() / "folder.upd");
    // A folder with something in it cannot be replaced by a file, whatever rights the user has, so
    // the write is sure to fail.
    std::ofstream(dir.path() / "folder.upd" / "keep") << "x";
    EXPECT_EQ(run(tool + " --type H --version 1.6 --sample -o " + in_dir("folder.upd")), 2);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "folder.upd" / "keep"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "folder.upd.part"));
}

}  // namespace
