// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace corvel {

/// The barrier keys F1..F8 for the booth console. Under X11 they are grabbed on the root window for
/// the whole display: pressed in any program they reach only us, and a held key repeats. Where
/// there is no X11 (offscreen, Wayland) they are the console's application-wide shortcuts. Each
/// press calls onKey with its lane (F1 = lane 1) on the screen thread. Screen thread; the grab is
/// given back when the object goes.
class GateKeys : public QAbstractNativeEventFilter {
public:
    enum class Mode {
        DisplayGrab, ///< X11: grabbed for the whole display
        Shortcuts,   ///< the application's own shortcuts
        Refused,     ///< X11 refused the grab (another program holds a key); nothing installed
    };

    GateKeys(QWidget* console, std::function<void(int lane)> onKey);
    ~GateKeys() override;
    GateKeys(const GateKeys&) = delete;
    GateKeys& operator=(const GateKeys&) = delete;

    Mode mode() const { return m_mode; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool grabOnDisplay();
    void installShortcuts(QWidget* console);
    void releaseGrab();

    std::function<void(int lane)> m_onKey;
    Mode m_mode = Mode::Shortcuts;
    void* m_connection = nullptr; ///< xcb_connection_t
    std::uint32_t m_root = 0;
    /// Key codes of F1..F8 (index lane - 1); a key may have more than one code.
    std::vector<std::pair<std::uint8_t, int>> m_codes;
};

} // namespace corvel
