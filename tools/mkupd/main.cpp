// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel-mkupd: writes a firmware package file (*.upd) from a firmware image.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "package_writer.h"

namespace {

// Turns command-line options into a package header and a block count, has package_writer build the
// text, and writes it to a file or standard output. Option values are taken as text and checked
// one by one, so each mistake gets its own message before the image is read or output written. All
// of these failures go through fail(), which main returns as exit status 2. A failed write to
// standard output gives 1, and help or a written package gives 0.
constexpr const char* kUsage = R"(usage: kiwel-mkupd --type T --version M.N [options] -o FILE.upd

Writes a firmware package for a device type, version and hardware code. The firmware comes from a
binary image file, or is made up (--sample). The image is padded with 0xFF to whole 72-byte blocks and
ends in a version tag (see version_tag.h) from which kiwel-sim learns the version it now runs.

  --type T        device type: a letter F to K, or its character code (72 for H)
  --version M.N   firmware version, two numbers 0 to 255
  --hw N          hardware code (default 1)
  --image FILE    the firmware image, raw bytes
  --sample        made-up firmware instead of an image
  --blocks N      blocks in the package (default: what the type holds, 33 for K, 97 for the others)
  --comment TEXT  one line of ASCII for the header
  --lf            LF line ends instead of CR LF
  -o FILE         the package to write ("-" for standard output)
)";

// Parses a whole decimal number from low to high, both included. strtol stops at the first
// character it can't use, so "12x" leaves end at the x and is refused. A number too large for long
// comes back clamped to the limit of long and falls outside the ranges used here.
std::optional<long> number(const std::string& text, long low, long high) {
    // Without this, empty text would parse as 0 with end on the terminator, and pass wherever low
    // is 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

int fail(const std::string& message) {
    std::cerr << "kiwel-mkupd: " << message << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    package_writer::Header header;
    bool help = false, sample = false, lf = false;
    std::string type, version, hw, blocks_text, image_path, out_path;
    std::size_t blocks = 0;
    CLI::App app("kiwel-mkupd");
    // Called without a name, this removes the library's own help flag, which leaves -h and --help
    // free for the plain flag below.
    app.set_help_flag();  // the usage text above
    app.add_flag("-h,--help", help);
    app.add_flag("--sample", sample);
    app.add_flag("--lf", lf);
    CLI::Option* type_option = app.add_option("--type", type);
    CLI::Option* version_option = app.add_option("--version", version);
    CLI::Option* hw_option = app.add_option("--hw", hw);
    CLI::Option* blocks_option = app.add_option("--blocks", blocks_text);
    app.add_option("--image", image_path);
    app.add_option("--comment", header.comment);
    app.add_option("-o,--output", out_path);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        const std::string a = extras.empty() ? std::string() : extras.front();
        return fail(a.rfind("-", 0) == 0 ? "unknown option " + a + " (see --help)"
                                         : "unknown argument " + a + " (see --help)");
    } catch (const CLI::ParseError& e) {
        const std::string text = e.what();
        // Keeps the part of the library's message before the first colon, or the whole message
        // when it has none.
        return fail("missing value for " + text.substr(0, text.find(':')));
    }
    // Tested before the needed options are, so that --help works alone.
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    header.crlf = !lf;
    const bool have_type = type_option->count() > 0;
    const bool have_version = version_option->count() > 0;
    if (have_type) {
        // One capital letter stands for its own character code, so "H" and "72" both give 72. A
        // single digit such as "7" goes on to number() and is read as a code.
        if (type.size() == 1 && type[0] >= 'A' && type[0] <= 'Z') {
            header.type = static_cast<std::uint8_t>(type[0]);
        } else if (const auto n = number(type, 1, 255)) {
            header.type = static_cast<std::uint8_t>(*n);
        } else {
            return fail("bad device type " + type);
        }
    }
    if (have_version) {
        // Splits at the first dot: "2.10" gives major 2 and minor 10. "1.2.3" fails because "2.3"
        // is not a whole number, and "1." fails on its empty half.
        const auto dot = version.find('.');
        const auto major = dot == std::string::npos ? std::nullopt : number(version.substr(0, dot), 0, 255);
        const auto minor = dot == std::string::npos ? std::nullopt : number(version.substr(dot + 1), 0, 255);
        if (!major || !minor) {
            return fail("bad version " + version + " (M.N, each 0 to 255)");
        }
        header.major = static_cast<std::uint8_t>(*major);
        header.minor = static_cast<std::uint8_t>(*minor);
    }
    if (hw_option->count() > 0) {
        const auto n = number(hw, 0, 255);
        if (!n) {
            return fail("bad hardware code " + hw);
        }
        header.hw = static_cast<std::uint8_t>(*n);
    }
    if (blocks_option->count() > 0) {
        // The lower limit of 1 leaves 0 free to mean that no count was given. The upper one keeps
        // an image to 7,200,000 bytes.
        const auto n = number(blocks_text, 1, 100000);
        if (!n) {
            return fail("bad block count " + blocks_text);
        }
        blocks = static_cast<std::size_t>(*n);
    }
    if (!have_type || !have_version || out_path.empty()) {
        return fail("--type, --version and -o are needed (see --help)");
    }
    // Both sides are equal when the two sources are given together (true, true) or not at all
    // (false, false), so one test refuses both cases.
    if (sample == !image_path.empty()) {
        return fail("give either --image FILE or --sample");
    }

    std::string text;
    try {
        if (sample) {
            text = package_writer::sample_package(header, blocks);
        } else {
            std::ifstream in(image_path, std::ios::binary);
            if (!in) {
                return fail("cannot read " + image_path);
            }
            const std::vector<std::uint8_t> firmware((std::istreambuf_iterator<char>(in)),
                                                     std::istreambuf_iterator<char>());
            // Only the image path needs the default block count worked out here; sample_package()
            // does the same for itself when it gets 0.
            const std::size_t n = blocks != 0 ? blocks : version_tag::image_blocks(header.type);
            const version_tag::Tag tag{header.type, header.hw, header.major, header.minor};
            text = package_writer::package_text(header, package_writer::make_image(firmware, n, tag));
        }
    } catch (const std::invalid_argument& e) {
        return fail(e.what());
    }

    if (out_path == "-") {
        // The flush brings out a write error while the stream's state can still decide the exit
        // status.
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    }
    // Written beside the target and renamed over it, so that a failure leaves no half package and
    // touches no file that was there before.
    const std::string part = out_path + ".part";
    // Binary mode keeps the line ends as package_text() chose them.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing writes out what is still buffered and sets the stream's fail state if that goes
    // wrong, so it must come before the test that allows the rename.
    out.close();
    if (!out || std::rename(part.c_str(), out_path.c_str()) != 0) {
        std::remove(part.c_str());
        return fail("cannot write " + out_path);
    }
    return 0;
}
