// SPDX-License-Identifier: GPL-3.0-or-later
// Root saving and reading in a user's folder while someone swaps the folder or the file under it. Every
// step of a file operation is named (open_at::step); these tests swap at each step in turn, so that a
// race that would take many thousands of tries is met every time. Whatever the swap, nothing may be
// written, made or opened outside the user's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_error.h"
#include "as_nobody.h"
#include "files.h"
#include "ini_file.h"
#include "keld.h"
#include "open_at.h"
#include "package.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The swap to make at the n-th step of the next operation (counting from 1; 0: none), and the steps seen.
struct Seam {
    int swap_at = 0;
    int steps = 0;
    std::vector<std::string> seen;
    std::function<void()> swap;
};
Seam g_seam;

void on_step(const char* name) {
    g_seam.seen.emplace_back(name);
    if (++g_seam.steps == g_seam.swap_at && g_seam.swap) {
        g_seam.swap();
    }
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `folder` with its content: what must not change.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        out[entry.path().string()] = entry.is_regular_file() ? read_text(entry.path()) : "(not a file)";
    }
    return out;
}

class SwappedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        open_at::set_step_hook(on_step);
        g_seam = Seam{};
    }
    void TearDown() override { open_at::set_step_hook(nullptr); }

    // A fresh scene: the user's folder (the user's own), and root's folder with a file of root's.
    void make_scene(bool with_settings) {
        scene_ = std::make_unique<TempDir>();
        user_ = scene_->path() / "models";
        secret_ = scene_->path() / "root-only";
        fs::create_directory(user_);
        fs::create_directory(secret_);
        fs::permissions(secret_, fs::perms::owner_all);
        std::ofstream(secret_ / "KELD.ini") << "root's own\n";
        std::ofstream(secret_ / "target.ini") << "root's target\n";
        std::ofstream(secret_ / "x.upd") << "root's package\n";
        if (with_settings && folder_) {
            fs::create_directory(user_ / file_);
        } else if (with_settings) {
            std::ofstream(user_ / file_) << "[KELD]\nPort=\\\\.\\COM3\n";
        }
        as_nobody::give(user_);
        before_ = contents(secret_);
    }

    // The swaps a user can make in the user's own folder, or of the folder's name in its parent.
    std::vector<std::pair<const char*, std::function<void()>>> swaps() {
        return {
            {"the folder becomes the user's link to root's folder",
             [this] {
                 fs::rename(user_, scene_->path() / "moved");
                 fs::create_directory_symlink(secret_, user_);
                 as_nobody::give(user_);
             }},
            {"the file becomes the user's link to root's file",
             [this] {
                 fs::remove_all(user_ / file_);
                 fs::create_symlink(secret_ / "target.ini", user_ / file_);
                 as_nobody::give(user_ / file_);
             }},
            {"the file becomes a pipe",
             [this] {
                 fs::remove_all(user_ / file_);
                 ASSERT_EQ(::mkfifo((user_ / file_).c_str(), 0666), 0);
             }},
            {"the name becomes the user's link to root's folder",
             [this] {
                 fs::remove_all(user_ / file_);
                 fs::create_directory_symlink(secret_, user_ / file_);
                 as_nobody::give(user_ / file_);
             }},
        };
    }

    // Runs `operation` once to learn its steps, then once for each swap at each step in turn.
    void at_every_step(bool with_settings, const std::function<void(const std::string&)>& operation) {
        make_scene(with_settings);
        g_seam = Seam{};
        operation((user_ / file_).string());
        const int steps = g_seam.steps;
        ASSERT_GT(steps, 0) << "the operation names no steps";
        for (const auto& [swap_name, swap] : swaps()) {
            for (int at = 1; at <= steps; ++at) {
                make_scene(with_settings);
                g_seam = Seam{at, 0, {}, swap};
                SCOPED_TRACE(std::string(swap_name) + ", before step " + std::to_string(at));
                operation((user_ / file_).string());
                const std::string after_step = at - 1 < static_cast<int>(g_seam.seen.size()) ? g_seam.seen[at - 1] : "";
                EXPECT_EQ(contents(secret_), before_) << "swapped at \"" << after_step << "\"";
            }
        }
    }

    std::string file_ = "KELD.ini";
    bool folder_ = false;  // the name is a folder's (the program's own)
    std::unique_ptr<TempDir> scene_;
    fs::path user_;
    fs::path secret_;
    std::map<std::string, std::string> before_;
};

TEST_F(SwappedFiles, NothingTheProgramWritesGoesOutsideTheUsersFolder) {
    if (!as_nobody::running_as_root()) {
        GTEST_SKIP() << "needs root, who could write root's folder";
    }
    const auto keld = [](const files::Place& place) {
        files::write(
            place, [](const std::string& old, bool) { return old + "[KELD]\nPort=\\\\.\\COM7\n"; }, IniFile::kMaxSize);
    };
    struct Operation {
        const char* name;
        const char* file;
        bool folder;
        std::function<void(const std::string& path)> run;
    };
    const Operation operations[] = {
        {"KELD.ini written", "KELD.ini", false, [&keld](const std::string& path) { keld(files::place(path)); }},
        {"a settings document saved", "mine.json", false,
         [](const std::string& path) { files::save(files::place(path), "{\"format\": 1, \"brake\": 2}\n"); }},
        {"a session log made and written", "run.log", false,
         [](const std::string& path) {
             std::string why;
             files::Appender log = files::create_appender(files::place(path), why);
             log.write("a line of the log\n");
         }},
        {"the working folder opened by its name, and KELD.ini written in it", "KELD.ini", false,
         [&keld](const std::string& path) {
             keld(keld::place_in(files::open_folder(fs::path(path).parent_path().string()).folder));
         }},
        {"the program's own folder made, and KELD.ini written in it", "Kiwel Prog Tool", true,
         [&keld](const std::string& path) {
             const fs::path p(path);
             const files::OpenedFolder own =
                 files::own_folder(files::open_folder(p.parent_path().string()).folder, p.filename().string());
             if (own.ok()) {
                 keld(keld::place_in(own.folder));
             }
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        file_ = op.file;
        folder_ = op.folder;
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "there before" : "not there yet");
            at_every_step(existing, op.run);
        }
    }
}

TEST_F(SwappedFiles, AReadOpensNothingButTheRegularFileItLookedAt) {
    // A read that has looked at a regular file opens that very file, or nothing: never a pipe put in its
    // place (which would hold the program) nor root's file through a link.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "KELD.ini there" : "no KELD.ini yet");
        at_every_step(existing, [this](const std::string& path) {
            const files::Loaded loaded = files::read(files::place(path), IniFile::kMaxSize);
            EXPECT_EQ(loaded.text.find("root's"), std::string::npos) << loaded.text;
        });
    }
}

TEST_F(SwappedFiles, APackageReadIsThePackageLookedAt) {
    // The package list reads every package's head, and an update reads the whole file: a pipe swapped in
    // must not hold the program, and nothing of root's may be read in place of the user's package.
    file_ = "x.upd";
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the whole package" : "its head");
        at_every_step(true, [whole](const std::string& path) {
            try {
                const std::string text = whole ? package::load_content(files::place(path))
                                               : package::read_head(files::place(path)).type_line;
                EXPECT_EQ(text.find("root's"), std::string::npos) << text;
            } catch (const AppError&) {
                // refused: nothing was read
            }
        });
    }
}

TEST_F(SwappedFiles, TheWorkingFolderStaysTheOneTheProgramStartedIn) {
    // The window learns its folder at start and saves KELD.ini much later, after a search: a folder
    // renamed and replaced by a link to root's folder meanwhile changes nothing. The settings go to the
    // folder the program runs in, under its new name.
    make_scene(false);
    const files::Place keld = keld::place_in(files::open_folder(user_.string()).folder);
    fs::rename(user_, scene_->path() / "moved");
    fs::create_directory_symlink(secret_, user_);
    EXPECT_FALSE(files::write(
        keld, [](const std::string&, bool) { return "[KELD]\nPort=\\\\.\\COM7\n"; }, IniFile::kMaxSize));
    EXPECT_EQ(files::read(keld, IniFile::kMaxSize).text, "[KELD]\nPort=\\\\.\\COM7\n");
    EXPECT_EQ(read_text(scene_->path() / "moved" / "KELD.ini"), "[KELD]\nPort=\\\\.\\COM7\n");
    EXPECT_EQ(contents(secret_), before_);
}

TEST_F(SwappedFiles, WhatStandsUnderTheNameIsLookedAtBeforeItIsOpened) {
    // Links planted for root to follow: each one is refused, and nothing is opened, not even for reading.
    struct Case {
        const char* name;
        std::function<void(const fs::path& keld, const fs::path& scene)> plant;
        const char* refusal;  // a part of the save's refusal
    };
    const Case cases[] = {
        {"a link to a device", [](const fs::path& keld, const fs::path&) { fs::create_symlink("/dev/null", keld); },
         "not a regular file"},
        {"a link to a link to the user's own file",
         [](const fs::path& keld, const fs::path& scene) {
             std::ofstream(scene / "real.ini") << "[KELD]\n";
             fs::create_symlink(scene / "real.ini", scene / "second");
             fs::create_symlink(scene / "second", keld);
         },
         "link to another link"},
        {"another user's link",
         [](const fs::path& keld, const fs::path& scene) {
             std::ofstream(scene / "real.ini") << "[KELD]\n";
             fs::create_symlink(scene / "real.ini", keld);
             ::lchown(keld.c_str(), as_nobody::kUid, as_nobody::kGid);
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's link" && !as_nobody::running_as_root()) {
            continue;
        }
        TempDir scene;
        const fs::path keld = scene.path() / "KELD.ini";
        c.plant(keld, scene.path());
        g_seam = Seam{};
        const files::Loaded loaded = files::read(files::place(keld.string()), IniFile::kMaxSize);
        EXPECT_EQ(loaded.result, files::Loaded::Result::Refused);
        const auto why = files::write(
            files::place(keld.string()), [](const std::string&, bool) { return "[KELD]\n"; }, IniFile::kMaxSize);
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
        EXPECT_EQ(std::count(g_seam.seen.begin(), g_seam.seen.end(), "reopening"), 0);
        EXPECT_TRUE(fs::is_symlink(keld));
    }
}

}  // namespace
