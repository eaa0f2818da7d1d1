// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/unreported_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTableView;

namespace corvel {

class GridModel;

struct UnreportedFormActions {
    /// "已补录" on a row: the attendant entered that passage in the cloud's pages.
    std::function<void(long long recordId)> dismiss;
};

/// "未上报记录": the passages the cloud never took, oldest first, with why, and "已补录" for the
/// selected one. Renders UnreportedView. Screen thread.
class TunreportedForm : public QWidget {
public:
    TunreportedForm(UnreportedViewModel& view, UnreportedFormActions actions, QWidget* parent = nullptr);
    ~TunreportedForm() override;

    void render(const UnreportedView& view);
    QTableView* grid() const { return m_grid; }

private:
    UnreportedFormActions m_actions;
    GridModel* m_model;
    QTableView* m_grid;
    std::shared_ptr<const std::vector<UnreportedPassage>> m_rows;
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
