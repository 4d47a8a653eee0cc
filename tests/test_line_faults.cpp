// SPDX-License-Identifier: GPL-3.0-or-later
// One bad byte on the line costs one exchange. The real window runs against the simulated cable and
// device on a line paced at 19200 baud; one reply of one exchange is damaged once (a byte dropped or
// corrupted, a stray byte before it, the reply late) or the cable returns no echo of one request. Every
// operation still ends as it would have on a clean line, no value that was not read is ever used, and
// only the hit exchange and its retries go on the line twice.
#include <gtest/gtest.h>

#include <QTest>

#include <tuple>

#include "hex_section.h"
#include "package_writer.h"
#include "params.h"
#include "test_names.h"
#include "window_fixture.h"

namespace {

using kiwel_sim::ByteFault;
using kiwel_sim::Frame;
using Blocks = std::vector<FirmwareBlock>;

struct Fault {
    const char* name;
    int reply_byte;  // 1 to 3: which byte of the hit reply suffers `byte`; 0: no reply fault
    ByteFault byte;
    bool no_echo;  // the cable returns nothing of the hit request
};

const Fault kFaults[] = {
    {"byte 1 dropped", 1, ByteFault::drop(), false},
    {"byte 2 dropped", 2, ByteFault::drop(), false},
    {"byte 3 dropped", 3, ByteFault::drop(), false},
    {"byte 1 corrupted", 1, ByteFault::corrupt(0x21), false},
    {"byte 2 corrupted", 2, ByteFault::corrupt(0x04), false},
    {"byte 3 corrupted", 3, ByteFault::corrupt(0x80), false},
    {"a junk byte before the reply", 1, ByteFault::junk_before(0x5A), false},
    {"the reply 150 ms late", 1, ByteFault::delay(150'000), false},
    {"the reply 300 ms late", 1, ByteFault::delay(300'000), false},
    {"no echo", 0, ByteFault::drop(), true},
};

void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

class LineTest;

struct Exchange {
    const char* name;
    // Brings the window to where the hit exchange is next; returns how many frames go on the line
    // before the hit one.
    std::function<int(LineTest&)> prepare;
    // Runs the operation that sends the hit exchange, and checks how it ended.
    std::function<void(LineTest&)> run_and_check;
};

void PrintTo(const Exchange& exchange, std::ostream* os) {
    *os << exchange.name;
}

class LineTest : public WindowTest {
public:
    using WindowTest::device;
    using WindowTest::form;
    using WindowTest::lamps;
    using WindowTest::list_packages;
    using WindowTest::messages;
    using WindowTest::page_shown;
    using WindowTest::shown;
    using WindowTest::write_file;

    void SetUp() override {
        WindowTest::SetUp();
        kiwel_sim::Device& d = remembered_kiwel20();
        d.set_hw_code(1);
        d.set_param(param::kCutoffMode, 2);
        d.set_param(param::kBrake, 1);
        d.set_param(param::kTiming, 2);
        d.set_param(param::kDirection, 1);
        d.set_param(param::kCutoffVoltage, 100);
        port().cable().set_paced(true);
        start();
        form->TimerMy->stop();
    }

    // Damages the exchange whose request is the `before`+1-th frame the program puts on the line from
    // now on, once.
    void arm(int before, const Fault& fault) {
        auto frames = std::make_shared<int>(0);
        auto echo_off = [this] {
            port().cable().set_echo_filter([](std::uint8_t) { return std::optional<std::uint8_t>(); });
        };
        if (fault.no_echo && before == 0) {
            echo_off();
        }
        port().cable().set_line_observer([this, frames, before, fault, echo_off](const Frame& frame) {
            ++*frames;
            m_line.push_back(frame.bytes);
            if (*frames == before && fault.no_echo) {
                echo_off();
            }
            if (*frames == before + 1) {
                m_hit = frame.bytes;
                if (fault.no_echo) {
                    port().cable().set_echo_filter(nullptr);
                } else {
                    // The device answers this frame right after the line has delivered it.
                    device().fault_once(fault.reply_byte, fault.byte);
                }
            }
        });
    }

    // What went on the line since arm(), each frame sent again right after itself counted once. Only
    // the hit exchange, and the one right after it (which a very late reply can still disturb), may
    // go out again, and no more than two exchanges are lost in all.
    std::vector<std::string> line_without_retries() {
        std::vector<std::string> out;
        int copies = 0;
        std::size_t hit = m_line.size();
        for (std::size_t i = 0; i < m_line.size(); ++i) {
            if (hit == m_line.size() && m_line[i] == m_hit) {
                hit = i;
            }
            if (i > 0 && m_line[i] == m_line[i - 1]) {
                EXPECT_TRUE(m_line[i] == m_hit || (hit < i && m_line[i] == first_after(hit)))
                    << "frame " << i << " went out again";
                ++copies;
                continue;
            }
            kiwel_sim::Device splitter;
            splitter.set_silent(true);
            for (std::uint8_t b : m_line[i]) {
                splitter.receive(b, 0);
            }
            out.push_back(splitter.frames().empty() ? "?" : splitter.frames().back().describe());
        }
        EXPECT_LE(copies, m_max_copies) << "more exchanges were lost than the fault may cost";
        return out;
    }

    // The first frame after the hit one that differs from it.
    std::vector<std::uint8_t> first_after(std::size_t hit) const {
        for (std::size_t i = hit + 1; i < m_line.size(); ++i) {
            if (m_line[i] != m_hit) {
                return m_line[i];
            }
        }
        return {};
    }

    // The identity and settings the window shows are either none yet or the device's own.
    void expect_nothing_wrong_shown() {
        if (shown().device_type != 0) {
            EXPECT_EQ(shown().device_type, 'H');
            EXPECT_EQ(shown().hw_code, 1);
            EXPECT_EQ(shown().fw_major, 1);
            EXPECT_EQ(shown().fw_minor, 5);
            EXPECT_EQ(ui().fw_device_descript->text(), "Tervan Kiwel 20");
            EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "1.5");
        }
        EXPECT_NE(ui().fw_device_descript->text(), "Unsupported Device");
    }

    void expect_settings_shown() {
        EXPECT_EQ(ui().combo_cutoff->currentIndex(), 2);
        EXPECT_EQ(ui().combo_brake->currentIndex(), device().param(param::kBrake));
        EXPECT_EQ(ui().combo_timing->currentIndex(), 2);
        EXPECT_EQ(ui().combo_direction->currentIndex(), 1);
        EXPECT_EQ(ui().combo_user_cutoff->currentIndex(), 100 - 55);
    }

    // Ticks until the device is identified (at most `ticks`), checking after every tick that the
    // window shows nothing that was not read.
    void tick_until_identified(int ticks) {
        for (int i = 0; i < ticks && shown().device_type == 0; ++i) {
            form->TimerMyTimer();
            expect_nothing_wrong_shown();
        }
        EXPECT_EQ(shown().device_type, 'H');
        EXPECT_EQ(lamps(), "g");
        EXPECT_EQ(page_shown(), 1);
        expect_settings_shown();
    }

    std::vector<std::vector<std::uint8_t>> m_line;
    std::vector<std::uint8_t> m_hit;
    int m_max_copies = 2;
};

const std::vector<std::string> kSteadyTick = {"check", "read 64", "read 65", "read 66"};
const std::vector<std::string> kIdentification = {"check",   "read 64", "read 65", "read 66", "read 65",
                                                  "read 66", "read 69", "read 70", "read 71", "read 1",
                                                  "read 2",  "read 3",  "read 4",  "read 5"};

int identify(LineTest& t) {
    t.form->TimerMyTimer();
    EXPECT_EQ(t.shown().device_type, 'H');
    return 0;
}

void steady_tick(LineTest& t) {
    PageControls(*t.form).fw_lst_av_vers->addItem(QStringLiteral("marker"));  // gone if the window was reset
    t.form->TimerMyTimer();
    t.expect_nothing_wrong_shown();
    EXPECT_EQ(t.lamps(), "g");
    EXPECT_EQ(t.page_shown(), 1);
    EXPECT_EQ(PageControls(*t.form).fw_lst_av_vers->count(), 1);
    t.form->TimerMyTimer();
    EXPECT_EQ(t.line_without_retries(), [] {
        auto two = kSteadyTick;
        two.insert(two.end(), kSteadyTick.begin(), kSteadyTick.end());
        return two;
    }());
}

void first_identification(LineTest& t) {
    t.tick_until_identified(3);
    // Lost exchanges may cost the identification one more tick, never a wrong value.
    auto line = t.line_without_retries();
    EXPECT_TRUE(std::search(line.begin(), line.end(), kIdentification.begin(), kIdentification.end()) != line.end());
}

// Firmware in every block, so that no two blocks in a row are alike and a block sent again shows.
const std::string kPackage = [] {
    const version_tag::Tag tag{'H', 1, 1, 6};
    const auto firmware = package_writer::sample_firmware(97 * kBlockSize - version_tag::kSize, 7);
    return package_writer::package_text({'H', 1, 6, 1, "faults", true}, package_writer::make_image(firmware, 97, tag));
}();

const Exchange kExchanges[] = {
    {"check in a steady tick", [](LineTest& t) { return identify(t); }, steady_tick},
    {"read 64 in a steady tick", [](LineTest& t) { return identify(t) + 1; }, steady_tick},
    {"read 66 in a steady tick", [](LineTest& t) { return identify(t) + 3; }, steady_tick},
    {"read 65 of the identification", [](LineTest&) { return 4; }, first_identification},
    {"read 70 of the identification", [](LineTest&) { return 7; }, first_identification},
    {"read 2 of the identification", [](LineTest&) { return 10; }, first_identification},
    {"write of the brake", [](LineTest& t) { return identify(t); },
     [](LineTest& t) {
         PageControls(*t.form).combo_brake->setCurrentIndex(2);
         t.form->settings_page().combo_brakeChange();
         EXPECT_EQ(t.device().param(param::kBrake), 2);
         EXPECT_EQ(PageControls(*t.form).combo_brake->currentIndex(), 2);
         EXPECT_EQ(t.line_without_retries(), (std::vector<std::string>{"write 2=2", "read 2"}));
     }},
    {"read-back of the brake", [](LineTest& t) { return identify(t) + 1; },
     [](LineTest& t) {
         PageControls(*t.form).combo_brake->setCurrentIndex(2);
         t.form->settings_page().combo_brakeChange();
         EXPECT_EQ(PageControls(*t.form).combo_brake->currentIndex(), 2);
     }},
    {"block 40 of an upload",
     [](LineTest& t) {
         identify(t);
         t.write_file("fw.upd", kPackage);
         t.list_packages();
         PageControls(*t.form).fw_lst_av_vers->setCurrentRow(0);
         return 39;
     },
     [](LineTest& t) {
         PageControls(*t.form).fw_but_upd->click();
         // A block frame carries no number: a block whose reply was misread would be stored twice. The
         // update ends well only with the package's blocks in the device, each once.
         const Blocks sent = package::read_hex_section(kPackage).blocks;
         EXPECT_EQ(t.device().image(), sent);
         EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join(" | ").toStdString();
         std::vector<std::string> expected(97, "block");
         for (const char* read : {"read 65", "read 66", "read 1", "read 2", "read 3", "read 4", "read 5"}) {
             expected.emplace_back(read);
         }
         EXPECT_EQ(t.line_without_retries(), expected);
         EXPECT_EQ(PageControls(*t.form).fw_lbl_cur_ver->text(), "1.6");
         EXPECT_TRUE(PageControls(*t.form).fw_but_upd->isEnabled());
     }},
};

class LineFaults : public LineTest, public ::testing::WithParamInterface<std::tuple<Exchange, Fault>> {};

TEST_P(LineFaults, OneBadByteCostsOneExchange) {
    const auto& [exchange, fault] = GetParam();
    const int before = exchange.prepare(*this);
    arm(before, fault);
    exchange.run_and_check(*this);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Line, LineFaults,
                         ::testing::Combine(::testing::ValuesIn(kExchanges), ::testing::ValuesIn(kFaults)),
                         [](const auto& test) {
                             return test_name(std::get<0>(test.param).name) + "__" +
                                    test_name(std::get<1>(test.param).name);
                         });

// A reply to a command that comes late, on a cable whose echo waits behind it and on one that echoes
// locally (where the late reply can come after the next request's echo, just where that request's
// reply is due). Up to half a second late it costs the exchange it belongs to and no other; up to a
// second, at most the retries of its operation. It is never taken for the answer to another request,
// and no failure of the port is reported.
struct Late {
    const char* name;
    kiwel_sim::TimeUs delay_us;
    bool local_echo;
};

void PrintTo(const Late& late, std::ostream* os) {
    *os << late.name;
}

const Late kLate[] = {
    {"150 ms", 150'000, false}, {"150 ms, local echo", 150'000, true},
    {"300 ms", 300'000, false}, {"300 ms, local echo", 300'000, true},
    {"500 ms", 500'000, false}, {"500 ms, local echo", 500'000, true},
    {"700 ms", 700'000, false}, {"700 ms, local echo", 700'000, true},
    {"1 s", 1'000'000, false},  {"1 s, local echo", 1'000'000, true},
};

class LateReplies : public LineTest, public ::testing::WithParamInterface<std::tuple<Exchange, Late>> {};

TEST_P(LateReplies, CostTheirOwnExchangeAndAreNeverTakenForAnother) {
    const Exchange& exchange = std::get<0>(GetParam());
    const Late& l = std::get<1>(GetParam());
    m_max_copies = l.delay_us <= 500'000 ? 1 : 2;
    port().cable().set_local_echo(l.local_echo);
    const int before = exchange.prepare(*this);
    arm(before, {l.name, 1, ByteFault::delay(l.delay_us), false});
    exchange.run_and_check(*this);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

std::vector<Exchange> command_exchanges() {
    std::vector<Exchange> out;
    for (const Exchange& e : kExchanges) {
        if (std::string(e.name).find("upload") == std::string::npos) {
            out.push_back(e);
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Line, LateReplies,
                         ::testing::Combine(::testing::ValuesIn(command_exchanges()), ::testing::ValuesIn(kLate)),
                         [](const auto& test) {
                             return test_name(std::get<0>(test.param).name) + "__" +
                                    test_name(std::get<1>(test.param).name);
                         });

}  // namespace
