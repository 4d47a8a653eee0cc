// SPDX-License-Identifier: GPL-3.0-or-later
// An event filter made of a function: a page installs one on its own controls to take some of their
// events before they do.
#pragma once

#include <QObject>

#include <functional>
#include <utility>

class EventHook : public QObject {
public:
    // `take` sees every event of the objects the hook is installed on, and says whether the event ends
    // there. The hook goes with `parent`.
    EventHook(QObject* parent, std::function<bool(QObject* watched, QEvent* event)> take)
        : QObject(parent), m_take(std::move(take)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return m_take(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_take;
};
