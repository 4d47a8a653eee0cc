// SPDX-License-Identifier: GPL-3.0-or-later
// KELD.ini's facts as both front ends use them: where the file is, where in it the port stands, what
// stands for no port, and how a port is stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_text.h"
#include "keld.h"
#include "temp_dir.h"

namespace {

// Runs the keld functions against real files: finding the settings file of a folder, reading the
// port from it and storing one back. Each case makes its own TempDir, so no case sees a file left
// by another. Reading and storing both go through an IniFile built on the path, and the storing
// test also compares the whole text of the file.
TEST(Keld, TheFileOfAFolder) {
    const TempDir dir;
    const files::Place place = keld::place_in(files::open_folder(dir.path().string()).folder);
    const std::string path = (dir.path() / "KELD.ini").string();
    EXPECT_EQ(place.shown, path);
    EXPECT_FALSE(keld::exists(place));
    std::filesystem::create_directory(path);
    EXPECT_FALSE(keld::exists(place)) << "a folder of that name is no settings file";
    std::filesystem::remove(path);
    std::ofstream(path) << "";
    EXPECT_TRUE(keld::exists(place));
}

TEST(Keld, TheStoredPort) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* port;
    };
    const Case cases[] = {
        {"no file", nullptr, "0"},
        {"a port", "[KELD]\r\nPort=\\\\.\\COM5\r\n", "\\\\.\\COM5"},
        {"a device path, other letter case", "[keld]\nPORT=/dev/ttyUSB0\n", "/dev/ttyUSB0"},
        {"no port stored", "[KELD]\r\nPort=0\r\n", "0"},
        {"another section", "[Other]\r\nPort=\\\\.\\COM5\r\n", "0"},
        {"no key", "[KELD]\r\nBaud=9600\r\n", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = (dir.path() / keld::kFileName).string();
        if (c.content != nullptr) {
            // Binary mode keeps the line ends exactly as the case spells them; text mode on
            // Windows would turn each \n into \r\n.
            std::ofstream(path, std::ios::binary) << c.content;
        }
        EXPECT_EQ(keld::stored_port(IniFile(path)), c.port);
    }
}

TEST(Keld, StoringAPort) {
    const TempDir dir;
    const std::string path = (dir.path() / keld::kFileName).string();
    IniFile ini(path);
    keld::store_port(ini, "\\\\.\\COM33");
    EXPECT_EQ(read_all(path), "[KELD]\r\nPort=\\\\.\\COM33\r\n");
    // The file is replaced while ini still exists, so the stores below must work on its present
    // content: the comment line, Baud and the bare \n line ends all have to survive.
    std::ofstream(path, std::ios::binary) << "; mine\n[KELD]\nPort=0\nBaud=9600\n";
    keld::store_port(ini, kNoPort);
    keld::store_port(ini, "/dev/ttyACM0");
    EXPECT_EQ(read_all(path), "; mine\n[KELD]\nPort=/dev/ttyACM0\nBaud=9600\n");
    EXPECT_EQ(keld::stored_port(ini), "/dev/ttyACM0");
}

}  // namespace
