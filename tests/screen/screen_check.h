// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace corvel::test {

/// WCAG 2 relative luminance of an sRGB colour (0 black .. 1 white).
double relativeLuminance(const QColor& colour);
/// WCAG 2 contrast ratio of two colours (1 .. 21).
double contrastRatio(const QColor& a, const QColor& b);

/// What a person cannot read in window as the X server shows it: for every visible label, button,
/// check box, edit and grid cell, text wider or taller than its rectangle (by the widget's own
/// font metrics) and text whose colour contrasts less than 4.5:1 with the background it is drawn
/// on (both from the widget's own palette, as its style sheet left it). One line per fault,
/// naming the widget.
QStringList unreadable(const QWidget& window);

} // namespace corvel::test
