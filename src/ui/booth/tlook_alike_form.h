// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/forms/look_alike_form.h"
#include "ui/booth/payment_popups.h"
#include "ui/common/view_binding.h"

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QListWidget;

namespace corvel {

struct LookAlikeActions {
    /// The attendant takes this candidate for the car's entry.
    std::function<void(std::size_t index)> choose;
    /// "X".
    std::function<void()> close;
};

/// "相似车牌": an exit without entry, the look-alike entries of the last days and, beside the exit's
/// picture, the picture of the entry chosen (the newest until one is). Renders LookAlikeView; it
/// stays above the console like the payment pop-ups. Screen thread.
class TlookAlikeForm : public PopupFrame {
public:
    TlookAlikeForm(LookAlikeViewModel& view, LookAlikeActions actions, QWidget* parent = nullptr);
    ~TlookAlikeForm() override;

    void render(const LookAlikeView& view);
    QListWidget* candidates() const { return m_candidates; }

private:
    LookAlikeActions m_actions;
    QLabel* m_reason = nullptr;
    QLabel* m_exitPicture = nullptr;
    QLabel* m_exitPlate = nullptr;
    QLabel* m_entryPicture = nullptr;
    QLabel* m_entryPlate = nullptr;
    QLabel* m_chosen = nullptr;
    QListWidget* m_candidates = nullptr;
    std::vector<LookAlikeCandidate> m_shown;
    // Paths of the pictures shown; none matches before the first render.
    std::string m_exitPath = "\n";
    std::string m_entryPath = "\n";
    unsigned m_showRevision = 0;
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
