// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/inout_record_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QTableView;

namespace corvel {

class GridModel;
class PassageCharts;

struct InoutRecordFormActions {
    std::function<void()> previousPage; ///< "上一页" (Panel1)
    std::function<void()> nextPage;     ///< "下一页" (Panel2)
    std::function<void()> query;        ///< "查询" (Panel3)
    std::function<void(const std::string&)> plateEdited;
    std::function<void()> plateClicked;
    std::function<void(std::size_t row)> rowDoubleClicked;
    /// A record's picture for the picture view.
    std::function<void(const std::string& photo)> showPicture;
};

/// The local records "出入记录": passages, the page and search buttons and the search box.
/// Renders InoutRecordView. Screen thread.
class TInoutRecordForm : public QWidget {
public:
    TInoutRecordForm(InoutRecordViewModel& view, InoutRecordFormActions actions, QWidget* parent = nullptr);
    ~TInoutRecordForm() override;

    void render(const InoutRecordView& view);
    QTableView* grid() const { return m_grid; }
    QLineEdit* plateInput() const { return m_plateInput; }
    PassageCharts* charts() const { return m_charts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InoutRecordFormActions m_actions;
    GridModel* m_model;
    QTableView* m_grid;
    QLineEdit* m_plateInput;
    PassageCharts* m_charts;
    std::shared_ptr<const std::vector<InOutRecord>> m_rows;
    std::shared_ptr<const PassageCounts> m_counts;
    unsigned m_inputRevision = 0;
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
