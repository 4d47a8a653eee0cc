// SPDX-License-Identifier: GPL-3.0-or-later
// The face the window is laid out for, and what stands in for it where a system lacks it.
#pragma once

#include <QString>
#include <QStringList>

namespace designed_face {

// "MS Sans Serif", 8 points: the face the fixed pixel layout is made for.
QString name();
// The faces, most alike first, that stand in for it where it is missing: faces every such system has,
// or that the program carries.
QStringList substitutes();
// Makes the faces the program carries known (once); nothing where it carries none.
void load_carried();

}  // namespace designed_face
