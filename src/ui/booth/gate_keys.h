// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace corvel {

/// Tells a key's own press from the presses its auto-repeat makes while it is held. X11 repeats a
/// held key either as presses alone (detectable auto-repeat) or as release-press pairs with one
/// time stamp; both are repeats. Pure logic over key codes and server times.
class KeyRepeatFilter {
public:
    /// True for a press of its own, false for a repeat.
    bool press(std::uint8_t code, std::uint32_t time);
    void release(std::uint8_t code, std::uint32_t time);

private:
    struct State {
        bool held = false;
        bool released = false;
        std::uint32_t releasedAt = 0;
    };
    std::array<State, 256> m_keys{};
};

/// The barrier keys F1..F8 for the booth console. Under X11 they are grabbed on the root window for
/// the whole display: pressed in any program they reach only us. Where there is no X11 (offscreen,
/// Wayland) they are the console's application-wide shortcuts, which work only while one of the
/// program's windows has the focus. Each press calls onKey with its lane (F1 = lane 1) on the
/// screen thread, once however long the key is held; the key goes nowhere else. Screen thread; the
/// grab is given back when the object goes.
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
    KeyRepeatFilter m_repeats;
};

} // namespace corvel
