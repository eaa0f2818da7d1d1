// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QCoreApplication;

namespace corvel {

/// Labels and boxes show what the cloud and the cameras send (plates, fee lines, error texts). Qt
/// would read such a text as markup as soon as it looks like a tag, so a reply could draw
/// pictures, links or a wall of text into the console. From here on every label of the
/// application, message boxes' included, shows its text as it is. Screen thread; once per
/// application, later calls do nothing.
void showEveryTextAsPlain(QCoreApplication& app);

/// A tool tip that shows text as it is, markup or not.
QString plainToolTip(const QString& text);

} // namespace corvel
