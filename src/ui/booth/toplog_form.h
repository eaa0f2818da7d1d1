// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/op_log_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTableView;

namespace corvel {

class GridModel;

struct OpLogFormActions {
    std::function<void()> previousPage; ///< "上一页" (Panel1)
    std::function<void()> nextPage;     ///< "下一页" (Panel2)
};

/// The operator log "值守日志": a page of OP_LOG rows, its page buttons and the hidden page
/// counter. Renders OpLogView. Screen thread.
class TOPlogForm : public QWidget {
public:
    TOPlogForm(OpLogViewModel& view, OpLogFormActions actions, QWidget* parent = nullptr);
    ~TOPlogForm() override;

    void render(const OpLogView& view);
    QTableView* grid() const { return m_grid; }

private:
    OpLogFormActions m_actions;
    GridModel* m_model;
    QTableView* m_grid;
    QLabel* m_page;
    std::shared_ptr<const std::vector<OpLogEntry>> m_rows;
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
