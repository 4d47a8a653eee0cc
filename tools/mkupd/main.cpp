// kiwel-mkupd: writes a firmware package file (*.upd) from a firmware image.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "package_writer.h"

namespace {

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

std::optional<long> number(const std::string& text, long low, long high) {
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
    const std::vector<std::string> args(argv + 1, argv + argc);
    package_writer::Header header;
    bool have_type = false, have_version = false, sample = false;
    std::string image_path, out_path;
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        const std::string value = has_value ? args[i + 1] : std::string();
        auto need_value = [&] {
            if (!has_value) {
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--sample") {
            sample = true;
        } else if (a == "--lf") {
            header.crlf = false;
        } else if (!need_value()) {
            return fail(a.rfind("-", 0) == 0 ? "missing value for " + a : "unknown argument " + a + " (see --help)");
        } else if (a == "--type") {
            if (value.size() == 1 && value[0] >= 'A' && value[0] <= 'Z') {
                header.type = static_cast<std::uint8_t>(value[0]);
            } else if (const auto n = number(value, 1, 255)) {
                header.type = static_cast<std::uint8_t>(*n);
            } else {
                return fail("bad device type " + value);
            }
            have_type = true;
        } else if (a == "--version") {
            const auto dot = value.find('.');
            const auto major = dot == std::string::npos ? std::nullopt : number(value.substr(0, dot), 0, 255);
            const auto minor = dot == std::string::npos ? std::nullopt : number(value.substr(dot + 1), 0, 255);
            if (!major || !minor) {
                return fail("bad version " + value + " (M.N, each 0 to 255)");
            }
            header.major = static_cast<std::uint8_t>(*major);
            header.minor = static_cast<std::uint8_t>(*minor);
            have_version = true;
        } else if (a == "--hw") {
            const auto n = number(value, 0, 255);
            if (!n) {
                return fail("bad hardware code " + value);
            }
            header.hw = static_cast<std::uint8_t>(*n);
        } else if (a == "--image") {
            image_path = value;
        } else if (a == "--blocks") {
            const auto n = number(value, 1, 100000);
            if (!n) {
                return fail("bad block count " + value);
            }
            blocks = static_cast<std::size_t>(*n);
        } else if (a == "--comment") {
            header.comment = value;
        } else if (a == "-o" || a == "--output") {
            out_path = value;
        } else {
            return fail("unknown option " + a + " (see --help)");
        }
    }
    if (!have_type || !have_version || out_path.empty()) {
        return fail("--type, --version and -o are needed (see --help)");
    }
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
            const std::size_t n = blocks != 0 ? blocks : version_tag::image_blocks(header.type);
            const version_tag::Tag tag{header.type, header.hw, header.major, header.minor};
            text = package_writer::package_text(header, package_writer::make_image(firmware, n, tag));
        }
    } catch (const std::invalid_argument& e) {
        return fail(e.what());
    }

    if (out_path == "-") {
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    }
    // Written beside the target and renamed over it, so that a failure leaves no half package and
    // touches no file that was there before.
    const std::string part = out_path + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(part.c_str(), out_path.c_str()) != 0) {
        std::remove(part.c_str());
        return fail("cannot write " + out_path);
    }
    return 0;
}
