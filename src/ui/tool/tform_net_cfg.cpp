// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool/tform_net_cfg.h"

#include "tool/tool_texts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace corvel {
namespace {

// Shows an address, a mask and a gateway in three editable fields and passes them to a callback
// when the button is clicked. SetNetParam stores two device words next to the address, and the
// click returns them unchanged with the typed texts. It therefore has to run before the operator
// confirms; until then both words are 0.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TFormNetCfg::TFormNetCfg(NetCfgConfirm confirm, QWidget* parent)
    : QWidget(parent, Qt::Window), m_onConfirm(std::move(confirm)),
      m_ip(new QLineEdit(q(tool_texts::kNetCfgIpInitial), this)),
      m_mask(new QLineEdit(q(tool_texts::kNetCfgMaskInitial), this)),
      m_gateway(new QLineEdit(q(tool_texts::kNetCfgGatewayInitial), this)),
      m_confirm(new QPushButton(q(tool_texts::kNetCfgConfirm), this)) {
    setObjectName(QStringLiteral("TFormNetCfg"));
    setWindowTitle(q(tool_texts::kNetCfgCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(290, 251);
    const char* labels[] = {tool_texts::kNetCfgIpLabel, tool_texts::kNetCfgMaskLabel,
                            tool_texts::kNetCfgGatewayLabel};
    QLineEdit* edits[] = {m_ip, m_mask, m_gateway};
    const char* names[] = {"edtIP", "edtMask", "edtGateWay"};
    // The rows sit 50 pixels apart, at y 30, 80 and 130; the last one ends at 154, above the
    // button at 185.
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(q(labels[i]), this);
        label->setGeometry(20, 30 + i * 50, 70, 24);
        edits[i]->setObjectName(QString::fromLatin1(names[i]));
        edits[i]->setGeometry(95, 30 + i * 50, 170, 24);
    }
    m_confirm->setObjectName(QStringLiteral("btnOk"));
    m_confirm->setGeometry(95, 185, 100, 30);
    // Fields and words are read at the moment of the click, so later edits count. The texts leave
    // as address, gateway, mask, although the rows run address, mask, gateway. With an empty
    // callback the click does nothing.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_onConfirm) {
            m_onConfirm(m_word1, m_word2, m_ip->text().trimmed().toStdString(),
                        m_gateway->text().trimmed().toStdString(), m_mask->text().trimmed().toStdString());
        }
    });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TFormNetCfg::SetNetParam(const std::string& ip, std::uint32_t word1, std::uint32_t word2) {
    m_word1 = word1;
    m_word2 = word2;
    m_ip->setText(QString::fromStdString(ip));
}

} // namespace corvel
