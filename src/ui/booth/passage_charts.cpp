// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/passage_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>
#include <vector>

namespace corvel {

namespace {

// Shows passage counts as two bar charts side by side, one by hour and one by day, each with an
// entry and an exit bar per bucket. The constructor makes both charts empty; render then fills
// them through one shared drawing routine that clears the old series and axes first, so it can be
// called again with new counts. The bar totals are read back from the chart's own series rather
// than from the counts passed in, so they tell what is really drawn.
const QColor kEntryColour(0, 120, 215);
const QColor kExitColour(230, 120, 0);

// The view takes ownership of the chart and the parent widget owns the view, so neither is deleted
// by hand.
QChartView* makeView(const char* name, const QString& title, QWidget* parent) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    return view;
}

/// Draws one series of buckets, each labelled by the part of its start that tells it apart.
void draw(QChart* chart, const std::vector<PassageBucket>& buckets, int labelFrom, int labelLength,
          const QString& unit) {
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        // removeAxis hands ownership back to the caller, so the axis is deleted here;
        // removeAllSeries deletes the series itself, along with its bar sets.
        chart->removeAxis(axis);
        delete axis;
    }
    auto* entries = new QBarSet(QStringLiteral("入场"));
    auto* exits = new QBarSet(QStringLiteral("出场"));
    entries->setColor(kEntryColour);
    exits->setColor(kExitColour);
    QStringList labels;
    long long highest = 0;
    for (const PassageBucket& bucket : buckets) {
        *entries << static_cast<qreal>(bucket.entries);
        *exits << static_cast<qreal>(bucket.exits);
        // Each start must be at least labelFrom characters long, or substr throws. From
        // "2024-05-17 08:00", offset 11 and length 2 give "08", while 5 and 5 give "05-17".
        labels << QString::fromStdString(
            bucket.start.substr(static_cast<std::size_t>(labelFrom), static_cast<std::size_t>(labelLength)));
        highest = std::max({highest, bucket.entries, bucket.exits});
    }
    auto* series = new QBarSeries;
    series->append(entries);
    series->append(exits);
    chart->addSeries(series);

    auto* x = new QBarCategoryAxis;
    // The axis keeps a repeated category only once, so labels within one chart must differ or the
    // later bars lose their place; two-digit hours allow at most 24 buckets.
    x->append(labels);
    x->setTitleText(unit);
    QFont small = x->labelsFont();
    // Never below 6 points, which also covers a font sized in pixels, whose point size reads as
    // -1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    x->setLabelsFont(small);
    // Thirty dates fit only on their side; cut to a dot they would say nothing.
    x->setLabelsAngle(buckets.size() > 24 ? -90 : 0);
    x->setTruncateLabels(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto* y = new QValueAxis;
    // Whole cars: the axis ends on a round number at or above the busiest bar.
    const long long top = std::max<long long>(4, (highest + 3) / 4 * 4);
    // The top is a multiple of 4, so five ticks fall on whole numbers: a highest bar of 9 gives 12
    // and ticks 0, 3, 6, 9, 12. With no passages the axis still runs from 0 to 4.
    y->setRange(0, static_cast<qreal>(top));
    y->setTickCount(5);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(QStringLiteral("辆"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

// Adds entries and exits together: entries 3 and 5 with exits 2 and 1 give 11. A chart not yet
// drawn has no series and gives 0.
long long barTotal(QChart* chart) {
    long long total = 0;
    for (QAbstractSeries* series : chart->series()) {
        if (auto* bars = qobject_cast<QBarSeries*>(series)) {
            for (QBarSet* set : bars->barSets()) {
                total += static_cast<long long>(set->sum());
            }
        }
    }
    return total;
}

} // namespace

PassageCharts::PassageCharts(QWidget* parent)
    : QWidget(parent), m_hours(makeView("hourChart", QStringLiteral("近24小时每小时通行"), this)),
      m_days(makeView("dayChart", QStringLiteral("近30天每日通行"), this)) {
    setObjectName(QStringLiteral("passageCharts"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_hours, 1);
    row->addWidget(m_days, 1);
}

void PassageCharts::render(const PassageCounts& counts) {
    // Hours by their "HH", days by their "MM-DD".
    draw(m_hours->chart(), counts.hours, 11, 2, QStringLiteral("时"));
    draw(m_days->chart(), counts.days, 5, 5, QStringLiteral("日期"));
}

QChart* PassageCharts::hourChart() const {
    return m_hours->chart();
}

QChart* PassageCharts::dayChart() const {
    return m_days->chart();
}

long long PassageCharts::hourBars() const {
    return barTotal(m_hours->chart());
}

long long PassageCharts::dayBars() const {
    return barTotal(m_days->chart());
}

} // namespace corvel
