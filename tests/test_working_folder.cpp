// SPDX-License-Identifier: GPL-3.0-or-later
// The working folder through the real window: moving to another folder reads (or writes) that folder's
// KELD.ini and lists its packages; the folder of its own that --own-folder asks for is made, or the
// program says why not and stays where it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_dialog.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

// The text of a small package file with CRLF line ends. Only type and version vary: package("71",
// "1.1") gives the lines Type=71 and Version=1.1, which is enough to tell in a list which folder a
// package came from.
std::string package(const std::string& type, const std::string& version) {
    return "Tervan firmware package\r\nType=" + type + "\r\nVersion=" + version +
           "\r\nHW=1\r\nNote=test\r\n[Hex]\r\n0011223344556677\r\n";
}

// Adds a second folder and answers the folder dialog with it, so that triggering mn_folder moves
// the window to `other` without anyone choosing.
class WorkingFolder : public WindowTest {
protected:
    // The base runs first, as it enters the temporary folder and takes over the message boxes. The
    // hook fails the test if a dialog for anything but a folder is asked for.
    void SetUp() override {
        WindowTest::SetUp();
        other = dir.path() / "other";
        fs::create_directory(other);
        file_dialog::set_hook([this](file_dialog::Kind kind, const QString& start_at) {
            EXPECT_EQ(kind, file_dialog::Kind::Folder);
            dialog_starts << start_at;
            return QString::fromStdString(other.string());
        });
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it is removed before the fixture goes away.
        file_dialog::set_hook(nullptr);
        WindowTest::TearDown();
    }
    std::string read_in_other(const std::string& name) { return read_all(other / name); }
    // The versions shown in the firmware page's list, from top to bottom.
    QStringList listed() {
        QStringList versions;
        for (int i = 0; i < ui().fw_lst_av_vers->count(); ++i) {
            versions << ui().fw_lst_av_vers->item(i)->text();
        }
        return versions;
    }

    fs::path other;
    // The folder each dialog was opened at, in order; it should be the working folder of that
    // moment.
    QStringList dialog_starts;
};

TEST_F(WorkingFolder, AFolderWithoutKeldIniGetsTheCableFoundAndItsPackagesListed) {
    // The device's own type is 'G' (71).
    write_file("here.upd", package("71", "1.1"));
    std::ofstream(other / "there.upd", std::ios::binary) << package("71", "2.2");
    remembered_cable();
    start();
    form->TimerMyTimer();
    list_packages();
    // Makes sure that the first folder's package was listed, so that "2.2" alone at the end means
    // the old list was replaced and not added to.
    ASSERT_EQ(listed(), QStringList{"1.1"});
    EXPECT_TRUE(ui().fw_lst_av_vers->toolTip().contains(QString::fromStdString(dir.path().string())));

    form->mn_folder->trigger();
    EXPECT_EQ(dialog_starts, QStringList{QString::fromStdString(dir.path().string())});
    EXPECT_EQ(form->folder_page().working_folder(), QString::fromStdString(other.string()));
    EXPECT_EQ(fs::current_path(), dir.path()) << "the process's own current folder is never changed";
    // `other` had no KELD.ini, so entering it does what a first start does: scan, find the cable
    // on COM5 and write the file there.
    EXPECT_EQ(read_in_other("KELD.ini"), "[KELD]\r\nPort=\\\\.\\COM5\r\n");
    EXPECT_EQ(status(), "Шнурок найден на \\\\.\\COM5");
    EXPECT_TRUE(ui().fw_lst_av_vers->toolTip().contains(QString::fromStdString(other.string())))
        << ui().fw_lst_av_vers->toolTip().toStdString();
    EXPECT_TRUE(form->mn_folder->toolTip().contains(QString::fromStdString(other.string())));
    // The folder left keeps its own file.
    EXPECT_EQ(read_file("KELD.ini"), "[KELD]\r\nPort=\\\\.\\COM5\r\n");

    // The device is identified anew, and the packages are those of the new folder.
    form->TimerMyTimer();
    EXPECT_EQ(shown().device_type, 'G');
    list_packages();
    EXPECT_EQ(listed(), QStringList{"2.2"});
    EXPECT_EQ(form->firmware_page().upd_files(), std::vector<std::string>{"there.upd"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(WorkingFolder, AFolderWhoseKeldIniNamesAnotherPortUsesThatPort) {
    struct Case {
        const char* name;
        std::string ini;
        const char* status;
        const char* lamps;
    };
    const Case cases[] = {
        {"the cable's port", "[KELD]\r\nPort=\\\\.\\COM7\r\n", "USB-cable подключен\\\\.\\COM7", "y"},
        {"a port not there", "[KELD]\r\nPort=\\\\.\\COM9\r\n", "USB-cable не подключен", "r"},
    };
    remembered_cable();
    // Cables are on COM5 and COM7 at once, so only the name in the new folder's file decides which
    // port is used.
    cable_on(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(other / "KELD.ini", std::ios::binary) << c.ini;
        fs::current_path(dir.path());
        start();
        form->TimerMyTimer();
        // A device must be known before the move, or the checks after it would not show a window
        // that gave up its old port and page.
        ASSERT_NE(shown().device_type, 0);

        form->mn_folder->trigger();
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(lamps(), c.lamps);
        EXPECT_EQ(page_shown(), 0);
        EXPECT_EQ(read_in_other("KELD.ini"), c.ini) << "a KELD.ini that is there is only read";
        // start() builds the new window before it lets go of the old one. Without this reset two
        // windows would exist for a moment in the next round, the old one still holding its port.
        form.reset();
    }
}

TEST_F(WorkingFolder, AFolderNotEnteredAtTheStartIsToldUntilAnotherIsChosen) {
    remembered_cable();
    start();
    // The text comes from the function that makes it, so the test checks where the reason appears
    // and not how it is worded.
    const QString why = page::Folder::start_folder((dir.path() / "missing").string(), false).problem;
    form->folder_page().folder_not_entered(why);
    EXPECT_EQ(messages, QStringList{why});
    EXPECT_TRUE(form->status_lbl->toolTip().endsWith(why)) << form->status_lbl->toolTip().toStdString();
    form->mn_folder->trigger();
    EXPECT_FALSE(form->status_lbl->toolTip().contains(why)) << form->status_lbl->toolTip().toStdString();
}

// Tests the choice of the start folder without a window. HOME and the current folder belong to the
// whole process, so both are saved here and put back after each test.
class OwnFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_old_cwd = fs::current_path();
        fs::current_path(dir.path());
        const char* home = std::getenv("HOME");
        // getenv() gives null when HOME is not set, and a std::string must not be made from null.
        m_old_home = home != nullptr ? home : "";
    }
    void TearDown() override {
        ::setenv("HOME", m_old_home.c_str(), 1);
        // Leaves the temporary folder before `dir` is destroyed, which happens after TearDown.
        fs::current_path(m_old_cwd);
    }
    TempDir dir;

private:
    fs::path m_old_cwd;
    std::string m_old_home;
};

TEST_F(OwnFolder, MadeAtTheFirstStartAndEnteredLater) {
    const fs::path home = dir.path() / "home";
    fs::create_directory(home);
    ::setenv("HOME", home.c_str(), 1);
    // Fixes the mask so that the result does not depend on who runs the tests: 0777 without 022 is
    // the 0755 expected below.
    const mode_t mask = ::umask(022);
    // The first round has to create the folder, the second finds it there and must take it as it
    // is, without reporting a problem.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const page::Folder::StartFolder chosen = page::Folder::start_folder(std::nullopt, true);
        EXPECT_EQ(chosen.problem, QString());
        EXPECT_EQ(chosen.folder.path(), (home / "Kiwel Prog Tool").string());
        EXPECT_EQ(fs::current_path(), dir.path()) << "the process's own current folder is never changed";
    }
    struct stat st {};
    ASSERT_EQ(::stat((home / "Kiwel Prog Tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755U);
    ::umask(mask);
}

TEST_F(OwnFolder, NotMadeOrNotEnteredSaysWhyAndStaysWhereItIs) {
    // A file stands where the home folder should be.
    const fs::path home = dir.path() / "home";
    // No folder can be made below an ordinary file, not even by root, so the creation fails on
    // every machine.
    std::ofstream(home) << "x";
    ::setenv("HOME", home.c_str(), 1);
    const page::Folder::StartFolder not_made = page::Folder::start_folder(std::nullopt, true);
    const QString why = not_made.problem;
    EXPECT_TRUE(why.startsWith("Не удалось создать папку")) << why.toStdString();
    EXPECT_TRUE(why.contains("Kiwel Prog Tool")) << why.toStdString();
    EXPECT_EQ(not_made.folder.path(), dir.path().string()) << "the current folder instead";

    // A folder named explicitly is not created when it does not exist, only reported. With no name
    // and no wish for an own folder, as in the call after it, there is nothing to report.
    const QString missing = page::Folder::start_folder((dir.path() / "missing").string(), false).problem;
    EXPECT_TRUE(missing.startsWith("Не удалось перейти в папку")) << missing.toStdString();
    EXPECT_EQ(page::Folder::start_folder(std::nullopt, false).problem, QString());
    EXPECT_EQ(fs::current_path(), dir.path());
}

}  // namespace
