// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the demo's steps share: finding the program's windows and printing what they saw.

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace corvel {

/// A step that did not see what it waited for; its text says what.
class StepFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline QWidget* topLevel(const std::string& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QString::fromUtf8(name.c_str())) {
            return widget;
        }
    }
    return nullptr;
}

inline QWidget* visibleTopLevel(const std::string& name) {
    QWidget* widget = topLevel(name);
    return widget && widget->isVisible() ? widget : nullptr;
}

inline std::string labelText(QWidget* window, const char* name) {
    auto* label = window ? window->findChild<QLabel*>(QString::fromUtf8(name)) : nullptr;
    return label ? label->text().toStdString() : std::string();
}

/// A request body fit to print: the session token is a secret.
inline std::string withoutToken(const std::string& body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return body;
    }
    if (json.contains("token")) {
        json["token"] = "***";
    }
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace corvel
