// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/gate_keys.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace corvel {

namespace {

// Turns the keys F1 to F8 into lane numbers and hands each fresh press to a callback. The
// constructor picks one of two routes: with an X11 connection it grabs the keys on the root window
// and reads them in a native event filter, otherwise it makes Qt shortcuts on the console widget.
// On the X11 route the filter looks the key code up in the table the grab filled, and a state kept
// per key code tells real presses from auto-repeat. The destructor gives the grab back through the
// same function that clears up a refused one.
constexpr int kGateKeys = 8;
constexpr xcb_keysym_t kKeysymF1 = 0xffbe; // F2..F8 follow it

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

// Judges the press by the state earlier events left, then records the key as held. After a release
// at time 5000, a press at 5000 is a repeat and one at 5030 is new. The very first press is new
// even at time 0, because released starts out false.
bool KeyRepeatFilter::press(std::uint8_t code, std::uint32_t time) {
    State& key = m_keys[code];
    // Held without a release in between, or released and pressed again at the same moment: the
    // keyboard's repeat, not the attendant.
    const bool repeat = key.held || (key.released && key.releasedAt == time);
    key.held = true;
    key.released = false;
    return !repeat;
}

void KeyRepeatFilter::release(std::uint8_t code, std::uint32_t time) {
    State& key = m_keys[code];
    key.held = false;
    key.released = true;
    key.releasedAt = time;
}

GateKeys::GateKeys(QWidget* console, std::function<void(int lane)> onKey) : m_onKey(std::move(onKey)) {
    if (x11Connection()) {
        m_mode = grabOnDisplay() ? Mode::DisplayGrab : Mode::Refused;
        return;
    }
    installShortcuts(console);
}

GateKeys::~GateKeys() {
    releaseGrab();
}

// All or nothing: if one key code is refused, the codes already granted are given back and the
// result is false.
bool GateKeys::grabOnDisplay() {
    xcb_connection_t* connection = x11Connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) {
        return false;
    }
    // The key codes that carry F1..F8 in this display's keyboard map.
    const xcb_keycode_t first = setup->min_keycode;
    // X11 key codes lie between 8 and 255, so the count is at most 248 and fits the byte the
    // request takes.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    if (!map) {
        return false;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int perCode = map->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int i = 0; i < perCode; ++i) {
            // The table holds perCode keysyms for each key code in turn: with first 8 and perCode
            // 7, key code 67 is row 59 and starts at index 413.
            const xcb_keysym_t sym = syms[code * perCode + i];
            if (sym >= kKeysymF1 && sym < kKeysymF1 + kGateKeys) {
                m_codes.emplace_back(static_cast<std::uint8_t>(first + code),
                                     static_cast<int>(sym - kKeysymF1) + 1);
                break;
            }
        }
    }
    std::free(map);

    // Set before the grabs, since releaseGrab does nothing without a connection and has to undo a
    // partly granted set.
    m_connection = connection;
    m_root = screen->root;
    bool granted = !m_codes.empty();
    for (const auto& [code, lane] : m_codes) {
        // Any modifier: the key is ours whatever else is held, and reaches no other program.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 0, m_root, XCB_MOD_MASK_ANY, code,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            granted = false;
        }
    }
    if (!granted) {
        releaseGrab();
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GateKeys::releaseGrab() {
    if (!m_connection) {
        return;
    }
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    for (const auto& [code, lane] : m_codes) {
        xcb_ungrab_key(connection, code, m_root, XCB_MOD_MASK_ANY);
    }
    // The ungrab requests wait in the client's buffer until they are flushed.
    xcb_flush(connection);
    m_connection = nullptr;
    m_codes.clear();
}

bool GateKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    // Press and release events have the same layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->root != m_root) {
        return false;
    }
    for (const auto& [code, lane] : m_codes) {
        if (key->detail != code) {
            continue;
        }
        if (type == XCB_KEY_RELEASE) {
            m_repeats.release(code, key->time);
        } else if (m_repeats.press(code, key->time)) {
            m_onKey(lane);
        }
        return true; // swallowed: it goes nowhere else
    }
    return false;
}

void GateKeys::installShortcuts(QWidget* console) {
    for (int lane = 1; lane <= kGateKeys; ++lane) {
        // Qt numbers its function keys in sequence, so lane 3 gives Key_F3.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (lane - 1)), console);
        shortcut->setContext(Qt::ApplicationShortcut);
        // A held key opens the barrier once: the repeats would queue a command each.
        shortcut->setAutoRepeat(false);
        shortcut->setObjectName(QStringLiteral("gateKeyF%1").arg(lane));
        QObject::connect(shortcut, &QShortcut::activated, console, [this, lane] { m_onKey(lane); });
    }
}

} // namespace corvel
