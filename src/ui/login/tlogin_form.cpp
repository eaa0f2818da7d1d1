// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/login/tlogin_form.h"

#include "login/login_texts.h"
#include "ui/common/title_strip.h"
#include "ui/common/view_binding.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace corvel {
namespace {

// Builds the login window in code and keeps it in step with a LoginView. Data flows two ways:
// signals of the controls go out through the callbacks in m_actions, and each published view comes
// back through m_binding into render(). Two revision numbers in the view decide when render() may
// overwrite the input boxes and when it may bring the window to the front.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TLoginForm::TLoginForm(ViewModel<LoginView>& view, LoginFormActions actions, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_actions(std::move(actions)),
      m_title(new TitleStrip(q(login_texts::kTitle), this)), m_account(new QLineEdit(this)),
      m_password(new QLineEdit(this)), m_isnonetwork(new QCheckBox(q(login_texts::kNoNetworkBox), this)),
      m_login(new QPushButton(q(login_texts::kLoginButton), this)), m_isHuanban(new QLabel(this)) {
    setObjectName(QStringLiteral("TLoginForm"));
    setWindowTitle(q(login_texts::kWindowName));
    resize(420, 300);
    m_title->closeLabel()->setObjectName(QStringLiteral("Label1"));
    m_title->minimiseLabel()->setObjectName(QStringLiteral("Label2"));
    m_account->setObjectName(QStringLiteral("account"));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    // The style's own mask character differs between styles; the attendants know "*".
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    m_isnonetwork->setObjectName(QStringLiteral("isnonetwork"));
    m_isnonetwork->setVisible(false);
    m_login->setObjectName(QStringLiteral("Panel2"));
    m_login->setMinimumHeight(36);
    m_isHuanban->setObjectName(QStringLiteral("isHuanban"));
    m_isHuanban->setVisible(false);

    auto* form = new QFormLayout;
    form->setContentsMargins(40, 24, 40, 8);
    form->addRow(QStringLiteral("账号"), m_account);
    form->addRow(QStringLiteral("密码"), m_password);
    form->addRow(QString(), m_isnonetwork);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->addWidget(m_title);
    column->addLayout(form);
    auto* button = new QHBoxLayout;
    button->setContentsMargins(40, 0, 40, 0);
    button->addWidget(m_login);
    column->addLayout(button);
    column->addStretch(1);
    column->addWidget(m_isHuanban);

    // textEdited: only the operator's own typing goes to the engine, not what render() puts in.
    connect(m_account, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Looked up when the signal fires, so callbacks replaced by setActions() work without
        // reconnecting; an empty one drops the event.
        if (m_actions.accountEdited) {
            m_actions.accountEdited(text.toStdString());
        }
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.passwordEdited) {
            m_actions.passwordEdited(text.toStdString());
        }
    });
    // clicked, unlike toggled, does not fire for the setChecked() in render().
    connect(m_isnonetwork, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_actions.isnonetworkToggled) {
            m_actions.isnonetworkToggled(checked);
        }
    });
    connect(m_login, &QPushButton::clicked, this, [this] {
        if (m_actions.loginClicked) {
            m_actions.loginClicked();
        }
    });
    // click() does nothing on a disabled button, so Enter is held back during a login just as the
    // mouse is.
    connect(m_password, &QLineEdit::returnPressed, m_login, &QPushButton::click);
    connect(m_title, &TitleStrip::closeClicked, this, [this] {
        if (m_actions.closeClicked) {
            m_actions.closeClicked();
        }
    });
    connect(m_title, &TitleStrip::minimiseClicked, this, &QWidget::showMinimized);
    m_binding = bindViewModel(this, view, [this](const LoginView& v) { render(v); });
}

void TLoginForm::render(const LoginView& view) {
    // Without this test a render for another reason, such as busy changing, would replace what the
    // operator is typing. If the form has seen revision 3 and a view arrives with 3 again, the
    // boxes stay as they are; 4 overwrites them. Since m_inputRevision starts at 0, a view with
    // revision 0 writes nothing.
    if (view.inputRevision != m_inputRevision) {
        m_inputRevision = view.inputRevision;
        m_account->setText(QString::fromStdString(view.account));
        m_password->setText(QString::fromStdString(view.password));
        m_isnonetwork->setChecked(view.isnonetwork);
    }
    m_isnonetwork->setVisible(view.isnonetworkVisible);
    // A login under way shows on its button and takes no second click.
    m_login->setEnabled(!view.busy);
    m_login->setText(q(view.busy ? login_texts::kLoggingIn : login_texts::kLoginButton));
    m_isHuanban->setText(QString::fromStdString(view.isHuanban));
    if (!view.visible) {
        hide();
        return;
    }
    // A minimised window still counts as visible in Qt, so an ordinary update does not pull it
    // back up or take the focus; a new showRevision does both.
    if (view.showRevision != m_showRevision || !isVisible()) {
        m_showRevision = view.showRevision;
        centreOnScreen();
        showNormal();
        raise();
        activateWindow();
    }
}

void TLoginForm::centreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Lines up the two centres. For a 1920x1040 area at 0,0 and a 420x300 form that is
        // (959,519) minus (209,149), so the form goes to (750,370).
        move(area.center() - rect().center());
    }
}

} // namespace corvel
