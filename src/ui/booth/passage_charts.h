// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/passage_counts.h"

#include <QWidget>

class QChart;
class QChartView;

namespace corvel {

/// The records window's two charts side by side: passages per hour of the last day and per day of
/// the last 30 days, entries and exits as bars of their own. Screen thread.
class PassageCharts : public QWidget {
public:
    explicit PassageCharts(QWidget* parent = nullptr);

    void render(const PassageCounts& counts);

    QChart* hourChart() const;
    QChart* dayChart() const;
    /// Passages the bars of each chart add up to, as drawn.
    long long hourBars() const;
    long long dayBars() const;

private:
    QChartView* m_hours;
    QChartView* m_days;
};

} // namespace corvel
