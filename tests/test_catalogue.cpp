// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware catalogue: which packages in the working directory are listed for the attached device,
// with the file behind every listed version, and what a damaged package does to the search.
#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "hex_section.h"
#include "package_writer.h"
#include "window_fixture.h"

namespace {

// A package header for a device type, version and hardware code, with a tiny hex section.
std::string header(const std::string& type, const std::string& version, const std::string& hw,
                   const std::string& eol = "\r\n") {
    return "Tervan firmware package" + eol + "Type=" + type + eol + "Version=" + version + eol + "HW=" + hw + eol +
           "Note=test" + eol + "[Hex]" + eol + "0011223344556677" + eol;
}

class Catalogue : public WindowTest {
protected:
    // A device of type G (71), hardware 1, identified.
    void SetUp() override {
        WindowTest::SetUp();
        remembered_cable();
        start();
        form->TimerMyTimer();
        ASSERT_EQ(shown().device_type, 'G');
        ASSERT_EQ(shown().hw_code, 1);
    }

    QStringList listed() {
        QStringList versions;
        for (int i = 0; i < ui().fw_lst_av_vers->count(); ++i) {
            versions << ui().fw_lst_av_vers->item(i)->text();
        }
        return versions;
    }
    std::vector<std::string> files() { return form->firmware_page().upd_files(); }
};

TEST_F(Catalogue, ListsThePackagesThatFitTheDevice) {
    const std::pair<const char*, std::string> packages[] = {
        {"a_fits.upd", header("71", "1.5", "1")},
        {"b_other_type.upd", header("72", "1.6", "1")},
        {"c_other_hw.upd", header("71", "1.7", "2")},
        {"d_leading_zero.upd", header("071", "1.8", "01")},
        {"e_comment.upd", "x\nType=71 ; for the ESC\nVer= 1.9 beta\nHW=1 rev A\n\n\n"},
        {"f_five_lines.upd", "x\nType=71\nVer=2.0\nHW=1\n[Hex]\n"},
        {"g_six_lines.upd", "x\nType=71\nVer=2.1\nHW=1\n\n[Hex]"},
        {"h_space_before_eq.upd", "x\nType=71\nVer =2.2\nHW=1\nx\nx\n"},
        {"i_cr_only.upd", header("71", "2.3", "1", "\r")},
        {"j_lf_only.upd", header("71", "2.4", "1", "\n")},
        {"k_cp1251.upd", "x\nType=71\nVer=2.5\xe1\xe5\xf2\xe0\nHW=1\nx\nx\n"},
        {"l_other_type_bad_hw.upd", header("72", "2.6", "F")},
        {"m_empty.upd", ""},
        {"n_binary.upd", std::string("\x00\x01\x02\xff\xfe", 5)},
        {"o_version_no_number.upd", header("71", "new", "1")},
        {"readme.txt", header("71", "9.9", "1")},
    };
    for (const auto& [name, text] : packages) {
        write_file(name, text);
    }
    list_packages();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    EXPECT_EQ(page_shown(), 2);
    // Highest version first; versions that are no two numbers last, in the order of their names.
    EXPECT_EQ(listed(), QStringList({"2.4", "2.3", "2.1", "1.9", "1.8", "1.5", "=2.2", "2.5бета", "new"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"j_lf_only.upd", "i_cr_only.upd", "g_six_lines.upd", "e_comment.upd",
                                                 "d_leading_zero.upd", "a_fits.upd", "h_space_before_eq.upd",
                                                 "k_cp1251.upd", "o_version_no_number.upd"}));
    // None of them holds a whole image: each is listed, and none is offered.
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), -1);
    EXPECT_TRUE(ui().fw_but_upd->isEnabled());
}

TEST_F(Catalogue, VersionsAreListedHighestFirstEachWithItsOwnFile) {
    // In the order of the names the versions would read 2.5, 1.3, 1.4, 2.0, 2.2.
    const std::pair<const char*, const char*> packages[] = {
        {"esc_a.upd", "2.5"}, {"esc_b.upd", "1.3"}, {"esc_c.upd", "1.4"}, {"esc_d.upd", "2.0"}, {"esc_e.upd", "2.2"}};
    for (const auto& [name, version] : packages) {
        const auto [major, minor] = package::version_numbers(std::string("V=") + version);
        write_file(name, package_writer::sample_package(
                             {'G', static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor), 1, "", true}));
    }
    list_packages();
    EXPECT_EQ(listed(), QStringList({"2.5", "2.2", "2.0", "1.4", "1.3"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"esc_a.upd", "esc_e.upd", "esc_d.upd", "esc_c.upd", "esc_b.upd"}));
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), 0) << "the highest version is the one offered";
}

TEST_F(Catalogue, APackageThatCannotGoAsItIsIsNeverTheOneOffered) {
    // The highest versions are a package too big for any image, a damaged one and a short one: the whole
    // 1.2 comes first and is offered; they follow it, highest first.
    std::string big = package_writer::sample_package({'G', 3, 0, 1, "", true});
    big += std::string(1'200'000, ';');
    write_file("a-big.upd", big);
    std::string damaged = package_writer::sample_package({'G', 2, 5, 1, "", true});
    damaged.replace(damaged.find("[Hex]\r\n") + 7 + 18 * 4, 4, "XYZ!");
    write_file("b-damaged.upd", damaged);
    write_file("c-short.upd", package_writer::sample_package({'G', 2, 1, 1, "", true}, 10));
    write_file("d-whole.upd", package_writer::sample_package({'G', 1, 2, 1, "", true}));
    list_packages();
    EXPECT_EQ(listed(), QStringList({"1.2", "3.0", "2.5", "2.1"}));
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), 0);
    EXPECT_EQ(files().front(), "d-whole.upd");

    // Without the whole one, none is offered.
    std::filesystem::remove(dir.path() / "d-whole.upd");
    list_packages();
    EXPECT_EQ(listed(), QStringList({"3.0", "2.5", "2.1"}));
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), -1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(Catalogue, NothingToListLeavesTheButtonDisabled) {
    write_file("other.upd", header("75", "1.0", "1"));
    list_packages();
    EXPECT_EQ(page_shown(), 2);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(ui().fw_but_upd->isEnabled());
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), -1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Catalogue, TwoPackagesWithOneVersionAreBothListed) {
    write_file("first.upd", header("71", "3.0", "1"));
    write_file("second.upd", header("71", "3.0", "1"));
    list_packages();
    EXPECT_EQ(listed(), QStringList({"3.0", "3.0"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"first.upd", "second.upd"}));
}

TEST_F(Catalogue, ASecondSearchListsOnlyTheNewDevicesPackages) {
    write_file("esc.upd", header("71", "1.1", "1"));
    write_file("r1.upd", header("75", "7.1", "1"));
    write_file("r2.upd", header("75", "7.2", "1"));
    list_packages();
    ASSERT_EQ(files(), std::vector<std::string>{"esc.upd"});
    device().set_type('K');
    form->TimerMyTimer();
    list_packages();
    EXPECT_EQ(listed(), QStringList({"7.2", "7.1"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"r2.upd", "r1.upd"}));
    EXPECT_EQ(ui().fw_lst_av_vers->count(), static_cast<int>(files().size()));
}

struct Damage {
    const char* name;
    std::string file;     // the damaged entry, between a.upd and z.upd
    char kind;            // 'f' a file with that text, 'd' a folder, 'p' a named pipe
    const char* message;  // start of the message
};

TEST_F(Catalogue, ADamagedPackageStopsTheSearchThere) {
    const Damage cases[] = {
        {"type is a letter", header("F", "1.0", "1"), 'f', "«F» не является целым числом"},
        {"space before the type's equals sign", "x\nType =71\nV=1\nHW=1\nx\nx\n", 'f',
         "«=71» не является целым числом"},
        {"hardware code is no number", header("71", "1.0", "1a"), 'f', "«1a» не является целым числом"},
        // The file's own letters are Windows-1251: "Б" is the byte 0xC1.
        {"hardware code in Windows-1251 letters", header("71", "1.0", "1\xC1"), 'f', "«1Б» не является целым числом"},
        {"a folder named like a package", "", 'd', "Не удаётся открыть файл «"},
        // Reading a pipe would wait for a writer that never comes.
        {"a pipe named like a package", "", 'p', "Не удаётся открыть файл «"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        write_file("a.upd", header("71", "1.1", "1"));
        write_file("z.upd", header("71", "9.9", "1"));
        std::filesystem::remove_all(dir.path() / "m.upd");
        if (c.kind == 'd') {
            std::filesystem::create_directory(dir.path() / "m.upd");
        } else if (c.kind == 'p') {
            ASSERT_EQ(::mkfifo((dir.path() / "m.upd").c_str(), 0600), 0);
        } else {
            write_file("m.upd", c.file);
        }
        list_packages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().startsWith(QString::fromUtf8(c.message))) << messages.front().toStdString();
        EXPECT_EQ(listed(), QStringList{"1.1"});
        EXPECT_EQ(files(), std::vector<std::string>{"a.upd"});
        EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), -1);
        EXPECT_TRUE(ui().fw_but_upd->isEnabled());
    }
}

TEST_F(Catalogue, TheMonitorShowsItForAProgrammingCard) {
    write_file("card.upd", header("70", "1.2", "1"));
    write_file("esc.upd", header("71", "1.1", "1"));
    device().set_type('F');
    form->TimerMyTimer();
    wait_for_packages();
    EXPECT_EQ(page_shown(), 2);
    EXPECT_EQ(listed(), QStringList{"1.2"});
    EXPECT_FALSE(form->mn_settings->isEnabled());
}

TEST_F(Catalogue, ADamagedPackageFoundAfterIdentificationIsShownOnceAndTheTimerRuns) {
    write_file("bad.upd", header("F", "1.2", "1"));
    device().set_type('F');
    // Let the timer tick on its own: the list is read after the tick, and its error shown then.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 10000));
    ASSERT_EQ(messages, QStringList{QStringLiteral("«F» не является целым числом")});
    EXPECT_EQ(shown().device_type, 'F');
    EXPECT_TRUE(form->TimerMy->isActive());
    // The tick went to its end: the firmware page is shown and its menu can be reached.
    EXPECT_EQ(page_shown(), 2);
    EXPECT_TRUE(menu_enabled(form->N8));
    EXPECT_FALSE(form->mn_settings->isEnabled());
    // The identity is stored: the next ticks find no change and search no more.
    int timeouts = 0;
    QObject::connect(form->TimerMy, &QTimer::timeout, form.get(), [&timeouts] { ++timeouts; });
    ASSERT_TRUE(QTest::qWaitFor([&timeouts] { return timeouts >= 2; }, 30000));
    EXPECT_TRUE(form->firmware_page().packages_listed());
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(Catalogue, ASearchStartedAgainListsOnlyItsOwnPackages) {
    // Enough packages for the list to come in several batches, the second search starting while the
    // first is still reading.
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%04d.upd", i);
        write_file(name, header("71", std::to_string(i), "1"));
    }
    form->mn_fw_load->trigger();
    QTest::qWait(5);
    list_packages();
    ASSERT_EQ(files().size(), 1500U);
    EXPECT_EQ(files().front(), "p0000.upd");
    EXPECT_EQ(files().back(), "p1499.upd");
    EXPECT_EQ(ui().fw_lst_av_vers->count(), 1500);
    EXPECT_EQ(ui().fw_lst_av_vers->item(1499)->text(), QStringLiteral("1499"));
    // Too short to be whole images, none of them is offered.
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), -1);
    EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
