// SPDX-License-Identifier: GPL-3.0-or-later
#include "package_scan.h"

#include <QMetaObject>

#include <chrono>

#include "app_error.h"

namespace {

// A batch goes to the window once it holds this many packages, or once this long has passed since the
// last: the window shows the first ones at once, and no batch keeps it from its events for long.
constexpr std::size_t kBatch = 256;
constexpr auto kBatchTime = std::chrono::milliseconds(30);

// The scan stops at a package by throwing this through catalogue::find.
struct Stopped {};

}  // namespace

PackageScan::PackageScan(Receiver receiver) : m_receiver(std::move(receiver)) {}

PackageScan::~PackageScan() {
    stop();
}

void PackageScan::stop() {
    if (m_stop) {
        m_stop->store(true);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_stop.reset();
    ++m_scan;
    m_running = false;
}

void PackageScan::start(const files::Folder& folder, int type, int hw) {
    stop();
    m_running = true;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, scan = m_scan, stop = m_stop, folder, type, hw] {
        std::vector<catalogue::Entry> batch;
        auto last = std::chrono::steady_clock::now();
        std::string error;
        try {
            catalogue::find(
                folder, type, hw,
                [&](const catalogue::Entry& e) {
                    if (stop->load()) {
                        throw Stopped{};
                    }
                    batch.push_back(e);
                    const auto now = std::chrono::steady_clock::now();
                    if (batch.size() >= kBatch || now - last >= kBatchTime) {
                        post_found(scan, std::move(batch));
                        batch.clear();
                        last = now;
                    }
                },
                [&] { return stop->load(); });
            if (stop->load()) {
                return;
            }
        } catch (const Stopped&) {
            return;
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!batch.empty()) {
            post_found(scan, std::move(batch));
        }
        post_end(scan, std::move(error));
    });
}

// Called on the scanning thread; `this` is touched on the window's thread only, in the posted call,
// and the scanner waits for this thread before it goes, so the posts never outlive it unheard: Qt
// drops the posted calls of an object that is gone.
void PackageScan::post_found(unsigned scan, std::vector<catalogue::Entry> entries) {
    QMetaObject::invokeMethod(
        this,
        [this, scan, entries = std::move(entries)]() mutable {
            if (scan == m_scan && m_receiver.found) {
                m_receiver.found(std::move(entries));
            }
        },
        Qt::QueuedConnection);
}

void PackageScan::post_end(unsigned scan, std::string error) {
    QMetaObject::invokeMethod(
        this,
        [this, scan, error = std::move(error)] {
            if (scan != m_scan) {
                return;
            }
            if (m_thread.joinable()) {
                m_thread.join();
            }
            m_stop.reset();
            m_running = false;
            if (m_receiver.ended) {
                m_receiver.ended(error);
            }
        },
        Qt::QueuedConnection);
}
