// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/link_health.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <memory>
#include <vector>

class QGridLayout;
class QLabel;

namespace corvel {

/// The strip of link lights: the cloud and the database in the first column, then one column per
/// lane with its camera over its board. Each light is a coloured dot (green, amber, red, or grey
/// for nothing heard and links not used) with its name; hovering over it shows its state and the
/// last error with its time. Renders LinkStripView and decides nothing. Screen thread.
class LinkStrip : public QWidget {
public:
    LinkStrip(LinkStripViewModel& view, QWidget* parent = nullptr);
    ~LinkStrip() override;

    void render(const LinkStripView& view);
    /// Short names ("云", "机1", "屏1", "库") where the full ones do not fit.
    void setCompact(bool compact);
    /// The width the strip needs with full names.
    int fullWidth() const;

    /// The dot's colour of each level.
    static QColor colourOf(LinkLevel level);

private:
    struct Light {
        QWidget* cell = nullptr;
        QLabel* dot = nullptr;
        QLabel* name = nullptr;
        QString fullName;
        QString shortName;
    };

    void build(const LinkStripView& view);

    QGridLayout* m_grid;
    std::vector<Light> m_lights;
    bool m_compact = false;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
