// SPDX-License-Identifier: GPL-3.0-or-later
// bench: a box of controllers flashed and set up one after another, on one cable or on several at once,
// until stopped; then how many went well and how many did not.
#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "bench_station.h"
#include "com_names.h"
#include "command_list.h"
#include "exit_status.h"
#include "package.h"
#include "printable.h"
#include "stop_signal.h"

namespace {

// The package checked as far as it can be without a device, for a device of the type and hardware it
// names: a package that cannot be read, or is damaged, ends the bench before it starts.
void check_package(const files::Place& place) {
    Identity made_for;
    try {
        const package::Head head = package::read_head(place);
        const int type = package::to_int(package::header_value(head.type_line));
        const int hw = package::to_int(package::header_value(head.hw_line));
        if (type >= 0 && type <= 255 && hw >= 0 && hw <= 255) {
            made_for.type = static_cast<std::uint8_t>(type);
            made_for.hw = static_cast<std::uint8_t>(hw);
        }
    } catch (const std::exception&) {
        // What is wrong with its head, prepare says below, in flash's words.
    }
    try {
        flashing::prepared(place, made_for, prepare::WholeImage::Required);
    } catch (const CommandError& e) {
        // A package that fits no device of the type it names fits none: only its head is at fault then.
        if (e.status() != exit_status::kWrongDevice || made_for.type != 0) {
            throw;
        }
    }
}

}  // namespace

void cmd_bench(const Options& o, Link& link) {
    if (!o.flash_package && !o.settings_file) {
        fail(exit_status::kUsage, std::string(texts::text(texts::cli_bench_needs)));
    }
    if (o.ports.size() > bench::kMaxCables) {
        fail(exit_status::kUsage, texts::say(texts::bench_too_many_ports, {num(bench::kMaxCables)}));
    }
    for (std::size_t i = 0; i < o.ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const bool same =
                o.ports[i] == o.ports[j] || com_names::device_path(o.ports[i]) == com_names::device_path(o.ports[j]);
            if (same) {
                fail(exit_status::kUsage, texts::say(texts::bench_port_twice, {printable(o.ports[i])}));
            }
        }
    }
    // Everything that can be checked without a device is checked before the first port opens.
    bench::Plan plan;
    if (o.settings_file) {
        plan.from = settings_from(*o.settings_file);
        plan.settings = plan.from->assignments;
        plan.other_model = o.other_model;
    }
    if (o.flash_package) {
        plan.package = place_of(*o.flash_package);
        check_package(*plan.package);
        plan.any_version = o.any_version;
    }

    bench::Board board(o.json, o.quiet);
    std::vector<std::unique_ptr<bench::Station>> stations;
    const std::vector<std::string> ports = o.ports.empty() ? std::vector<std::string>{""} : o.ports;
    for (const std::string& port : ports) {
        stations.push_back(std::make_unique<bench::Station>(port, plan, board, link.observer()));
        stations.back()->open(o);
        board.add_cable(stations.back()->port());
    }

    // From here a request to stop only asks: the controllers in hand are finished first.
    stop_signal::set_flashing(true);
    // Each station's error is its own until the threads are joined; an error of kiwel's own on one stops
    // them all.
    std::vector<std::exception_ptr> errors(stations.size());
    std::atomic<std::size_t> ended{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                stations[i]->run();
            } catch (...) {
                errors[i] = std::current_exception();
                bench::stop_all();
            }
            ++ended;
        });
    }
    bool told = false;
    while (ended < threads.size()) {
        if (!told && stop_signal::requests() > 0) {
            board.note(std::string(texts::text(texts::bench_finishing)));
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::exception_ptr& e : errors) {
        if (e) {
            std::rethrow_exception(e);
        }
    }
    board.summary();
    if (const int status = board.first_failure(); status != exit_status::kOk) {
        std::size_t failed = 0;
        std::size_t all = 0;
        for (const bench::Tally& t : board.tallies()) {
            failed += t.failed;
            all += t.good + t.failed;
        }
        // With --json the summary line has told the status already: no error document follows it.
        throw CommandError(status, texts::say(texts::bench_some_failed, {num(failed), num(all)}), o.json);
    }
}
