// SPDX-License-Identifier: GPL-3.0-or-later
// The cable scan against real pseudo-terminals standing in for COM ports: a folder of links named like
// the device nodes, served by the simulated cable.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable_search.h"
#include "com_names.h"
#include "link.h"
#include "link_calls.h"
#include "link_observer.h"
#include "pty_server.h"
#include "sim_port_os.h"
#include "temp_dir.h"

namespace {

using kiwel_sim::Cable;
using kiwel_sim::PtyServer;

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Whether anyone holds the port: the program takes an exclusive lock on every port it keeps open.
bool held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return true;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override { com_names::set_device_folder(m_devices.path().string()); }
    void TearDown() override {
        link.com_close();
        com_names::set_device_folder("/dev");
        for (auto& [n, server] : m_servers) {
            server->stop();
        }
    }

    // A port COMn served by a simulated cable, with no device attached.
    PtyServer& port(int n) {
        auto server = std::make_unique<PtyServer>();
        server->with_cable([](Cable& cable) { cable.detach(); });
        const std::string node = com_names::device_path(com_names::com_name(n));
        std::filesystem::create_symlink(server->slave_path(), node);
        server->start_thread();
        return *(m_servers[n] = std::move(server));
    }

    std::string path_of(int n) { return m_servers.at(n)->slave_path(); }

    TempDir m_devices;
    std::map<int, std::unique_ptr<PtyServer>> m_servers;
    Link link;
};

TEST_F(Scan, FindsTheCableAloneAndKeepsItOpen) {
    port(5);
    EXPECT_EQ(com_find_cable(link), "\\\\.\\COM5");
    EXPECT_TRUE(link.com_is_open());
    EXPECT_TRUE(held(path_of(5)));
    // The port is usable as it is: a byte goes out and comes back.
    link.com_purge();
    write_byte(link, 0xA5);
    EXPECT_EQ(read_byte(link), 0xA5);
}

TEST_F(Scan, TheHigherNumberWins) {
    port(5);
    port(12);
    EXPECT_EQ(com_find_cable(link), "\\\\.\\COM12");
    EXPECT_TRUE(held(path_of(12)));
    EXPECT_FALSE(held(path_of(5)));
}

TEST_F(Scan, APortThatEchoesOnlyTheFirstByteIsClosedAndTheScanGoesOn) {
    port(5);
    port(12).with_cable([](Cable& cable) {
        cable.set_echo_filter([](std::uint8_t b) -> std::optional<std::uint8_t> { return b == 'M' ? 'M' : 'x'; });
    });
    EXPECT_EQ(com_find_cable(link), "\\\\.\\COM5");
    EXPECT_FALSE(held(path_of(12)));
}

TEST_F(Scan, NoCableGivesZeroAndLeavesNothingOpen) {
    port(7).with_cable([](Cable& cable) {
        cable.set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
    });
    port(40).with_cable([](Cable& cable) {
        cable.set_echo_filter([](std::uint8_t b) -> std::optional<std::uint8_t> { return b == 'M' ? 'M' : 'x'; });
    });
    const int before = open_descriptors();
    EXPECT_EQ(com_find_cable(link), "0");
    EXPECT_EQ(link.handle(), port_os::kNoHandle);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(held(path_of(7)));
    EXPECT_FALSE(held(path_of(40)));
}

TEST_F(Scan, AnAttachedDeviceDoesNotMatterOnlyTheEcho) {
    port(3).with_cable([](Cable& cable) { cable.attach(); });
    EXPECT_EQ(com_find_cable(link), "\\\\.\\COM3");
    // No device command was sent.
    m_servers.at(3)->with_cable([](Cable& cable) { EXPECT_TRUE(cable.device().frames().empty()); });
}

TEST_F(Scan, PortsInEveryNodeFamilyAreFound) {
    for (int n : {1, 32, 33, 64, 65, 96}) {
        SCOPED_TRACE(n);
        port(n);
        EXPECT_EQ(com_find_cable(link), com_names::com_name(n));
        link.com_close();
        m_servers.at(n)->with_cable([](Cable& cable) {
            cable.set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
        });
    }
}

// A scan that finds nothing keeps the failure that helps the user most: a port held by another program
// (or one the user may not open) before one that did not echo, before none at all.
TEST_F(Scan, NoCableKeepsTheMostTellingReason) {
    using Kind = ComFailure::Kind;
    struct Case {
        const char* what;
        std::vector<int> silent;  // ports that open but do not echo
        std::vector<int> held;    // ports another program holds
        Kind kind;
        int port;  // the port the reason is about; 0 for none in particular
    };
    const Case cases[] = {
        {"no port at all", {}, {}, Kind::NotFound, 0},
        {"a port that does not echo", {7}, {}, Kind::NoEcho, 7},
        {"a held built-in port beats a silent one", {7}, {3}, Kind::Busy, 3},
        {"a held USB port beats a silent higher one", {50}, {40}, Kind::Busy, 40},
        {"a held USB port beats a silent lower one", {34}, {40}, Kind::Busy, 40},
        {"a silent USB port beats a held built-in one", {40}, {7}, Kind::NoEcho, 40},
    };
    auto fresh = [this] {
        TearDown();
        m_servers.clear();
        std::filesystem::remove_all(m_devices.path());
        std::filesystem::create_directory(m_devices.path());
        SetUp();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::vector<int> holders;
        for (int n : c.silent) {
            port(n).with_cable([](Cable& cable) {
                cable.set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
            });
        }
        for (int n : c.held) {
            port(n);
            const int fd = ::open(path_of(n).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            holders.push_back(fd);
        }
        EXPECT_EQ(com_find_cable(link), "0");
        EXPECT_EQ(link.last_failure().kind, c.kind);
        EXPECT_EQ(link.last_scan_failure().kind, c.kind);
        if (c.port != 0) {
            EXPECT_EQ(link.last_failure().name, com_names::com_name(c.port));
            EXPECT_EQ(link.last_failure().path, com_names::device_path(com_names::com_name(c.port)));
        }
        for (int fd : holders) {
            ::close(fd);
        }
    }
    // Finding the cable clears the reason.
    fresh();
    port(12);
    EXPECT_EQ(com_find_cable(link), com_names::com_name(12));
    EXPECT_EQ(link.last_failure().kind, Kind::None);
    EXPECT_EQ(link.last_scan_failure().kind, Kind::None);
}

// The search's steps as a session log sees them: the ports it tried, one step each, and never its own
// opens and closes. The link's observer is the same one afterwards, and sees the port as ever.
class PortSteps final : public LinkObserver {
public:
    struct Step {
        PortSeen::Kind kind;
        std::string name;
        ComFailure::Kind failure;  // None when the step carries none
        bool searching;
        const ComFailure* told;
    };
    void exchange(const ExchangeSeen& /*seen*/) override {}
    void upload(const UploadSeen& /*seen*/) override {}
    void port(const PortSeen& seen) override {
        steps.push_back({seen.kind, std::string(seen.name),
                         seen.failure != nullptr ? seen.failure->kind : ComFailure::Kind::None, seen.searching,
                         seen.failure});
    }
    std::vector<Step> steps;
};

TEST(CableSearch, TellsTheObserverThePortsItTriedNotItsOwnOpensAndHandsTheObserverBack) {
    using Kind = PortSeen::Kind;
    const auto silent = [](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; };
    struct Case {
        const char* what;
        bool cable;  // a cable on COM5; a silent port on COM40 either way
        bool stop;   // the search is asked to stop before its first port
        std::string found;
        Kind last;
        ComFailure::Kind scan_failure;
    };
    const Case cases[] = {
        {"the cable found", true, false, com_names::com_name(5), Kind::SearchFound, ComFailure::Kind::None},
        {"no cable", false, false, kNoPort, Kind::SearchEnded, ComFailure::Kind::NoEcho},
        {"stopped at once", true, true, kNoPort, Kind::SearchEnded, ComFailure::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kiwel_sim::ScopedSimOs sim;
        sim->add_port(com_names::com_name(40)).cable().set_echo_filter(silent);
        if (c.cable) {
            sim->add_port(com_names::com_name(5));
        }
        PortSteps seen;
        Link& link = sim.link();
        link.set_observer(&seen);
        std::vector<ComFailure> tried;
        const std::string found = com_find_cable(
            link, [&tried](const ComFailure& f) { tried.push_back(f); }, [&c] { return c.stop; });

        EXPECT_EQ(found, c.found);
        EXPECT_EQ(link.port_name(), c.found == kNoPort ? "" : c.found);
        EXPECT_EQ(link.last_scan_failure().kind, c.scan_failure);
        EXPECT_EQ(link.last_failure().kind, c.scan_failure);
        ASSERT_GE(seen.steps.size(), 2U);
        EXPECT_EQ(seen.steps.front().kind, Kind::SearchStart);
        EXPECT_EQ(seen.steps.back().kind, c.last);
        if (c.last == Kind::SearchFound) {
            EXPECT_EQ(seen.steps.back().name, c.found);
        } else {
            EXPECT_EQ(seen.steps.back().told, &link.last_scan_failure());
        }
        // Between them, every port tried that is not the cable, from the highest number down, as
        // `on_port` was told of them.
        ASSERT_EQ(seen.steps.size(), tried.size() + 2);
        for (std::size_t i = 0; i < tried.size(); ++i) {
            const PortSteps::Step& step = seen.steps[i + 1];
            EXPECT_EQ(step.kind, Kind::SearchTried) << i;
            EXPECT_EQ(step.name, com_names::com_name(com_names::kLastPort - static_cast<int>(i))) << i;
            EXPECT_EQ(step.name, tried[i].name) << i;
            EXPECT_EQ(step.failure, tried[i].kind) << i;
            EXPECT_EQ(step.failure,
                      step.name == com_names::com_name(40) ? ComFailure::Kind::NoEcho : ComFailure::Kind::NotFound)
                << i;
        }
        for (const PortSteps::Step& step : seen.steps) {
            EXPECT_TRUE(step.searching);
        }
        EXPECT_EQ(tried.size(), c.stop ? 0U : static_cast<std::size_t>(com_names::kLastPort - (c.cable ? 5 : 0)));

        // The observer is the link's again: the port's next step (closing the cable's port, or failing to
        // open a missing one) is told as ever.
        EXPECT_EQ(link.observer(), &seen);
        seen.steps.clear();
        link.com_close();
        link.com_open(com_names::com_name(7), kCableBaud);
        ASSERT_FALSE(seen.steps.empty());
        EXPECT_EQ(seen.steps.front().kind, c.found == kNoPort ? Kind::OpenFailed : Kind::Closed);
        EXPECT_FALSE(seen.steps.front().searching);
        link.set_observer(nullptr);
    }
}

}  // namespace
