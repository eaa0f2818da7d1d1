// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace corvel {

/// "确定" of the IP window: the camera's two device words and the three texts as typed.
using NetCfgConfirm = std::function<void(std::uint32_t word1, std::uint32_t word2, const std::string& ip,
                                         const std::string& gateway, const std::string& mask)>;

/// The IP window of one found camera: not modal, centred, freed when closed. It stays open after
/// "确定" so that the operator can try again.
class TFormNetCfg : public QWidget {
    Q_OBJECT
public:
    explicit TFormNetCfg(NetCfgConfirm confirm, QWidget* parent = nullptr);

    /// Keeps the camera's device words and puts its IP in edtIP.
    void SetNetParam(const std::string& ip, std::uint32_t word1, std::uint32_t word2);

    QLineEdit* edtIP() const { return m_ip; }
    QLineEdit* edtMask() const { return m_mask; }
    QLineEdit* edtGateWay() const { return m_gateway; }
    QPushButton* confirmButton() const { return m_confirm; }

private:
    NetCfgConfirm m_onConfirm;
    QLineEdit* m_ip;
    QLineEdit* m_mask;
    QLineEdit* m_gateway;
    QPushButton* m_confirm;
    std::uint32_t m_word1 = 0;
    std::uint32_t m_word2 = 0;
};

} // namespace corvel
