// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware page's list of packages, read on a thread of its own: a folder of many thousand files
// takes seconds to look through, and the window must answer meanwhile.
//
// What is shared between the threads: nothing mutable. The scanning thread gets its folder, type and
// hardware code as copies, reads the files, and posts what it found to the window's thread in batches,
// each with the number of the scan it belongs to; the window's thread alone touches the results. A new
// scan or the scanner's end sets the old scan's stop flag (atomic) and waits for its thread, which looks
// at the flag between two files.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "files.h"

class PackageScan : public QObject {
public:
    // What the window is told, on its own thread: packages found (in the order of their names), and
    // at the end, the error that ended the scan early (empty when it went through).
    struct Receiver {
        std::function<void(std::vector<catalogue::Entry>)> found;
        std::function<void(const std::string& error)> ended;
    };

    explicit PackageScan(Receiver receiver);
    PackageScan(const PackageScan&) = delete;
    PackageScan& operator=(const PackageScan&) = delete;
    ~PackageScan() override;

    // Stops the scan that runs, if any, and starts one of `folder` for the device of type `type` and
    // hardware code `hw`. What the stopped scan had yet to post is never handed over.
    void start(const files::Folder& folder, int type, int hw);
    // Stops the scan that runs, if any; nothing more is handed over from it.
    void stop();
    // True from start() until its scan's end has been handed over.
    bool running() const { return m_running; }

private:
    void post_found(unsigned scan, std::vector<catalogue::Entry> entries);
    void post_end(unsigned scan, std::string error);

    Receiver m_receiver;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    unsigned m_scan = 0;  // the number of the newest scan; posts of older ones are dropped
    bool m_running = false;
};
