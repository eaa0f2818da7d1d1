// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "login/login_view.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvel {

class TitleStrip;

/// Where TLoginForm sends the operator's typing and clicks (the program posts them to the engine).
struct LoginFormActions {
    std::function<void(const std::string&)> accountEdited;
    std::function<void(const std::string&)> passwordEdited;
    std::function<void(bool)> isnonetworkToggled;
    std::function<void()> loginClicked;
    /// "X": ends the whole program.
    std::function<void()> closeClicked;
};

/// The login screen: borderless, centred, dragged by its title. It renders LoginView and decides
/// nothing; "一" minimises it.
class TLoginForm : public QWidget {
    Q_OBJECT
public:
    TLoginForm(ViewModel<LoginView>& view, LoginFormActions actions, QWidget* parent = nullptr);

    void render(const LoginView& view);
    /// Replaces where the operator's actions go (set before the screen is shown).
    void setActions(LoginFormActions actions) { m_actions = std::move(actions); }

    QLineEdit* account() const { return m_account; }
    QLineEdit* password() const { return m_password; }
    QCheckBox* isnonetwork() const { return m_isnonetwork; }
    QPushButton* Panel2() const { return m_login; }
    TitleStrip* title() const { return m_title; }

private:
    void centreOnScreen();

    LoginFormActions m_actions;
    TitleStrip* m_title;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QCheckBox* m_isnonetwork;
    QPushButton* m_login;
    QLabel* m_isHuanban;
    unsigned m_inputRevision = 0;
    unsigned m_showRevision = 0;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
