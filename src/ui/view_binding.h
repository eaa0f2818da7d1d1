// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"

#include <QObject>
#include <QPointer>

namespace corvel {

/// Renders a view model into a window: whenever the engine publishes, one queued call on the
/// window's thread takes the newest snapshot and hands it to render. Bind before the engine
/// first publishes; the window must outlive the binding's use (calls after it is gone are dropped).
template <typename Model, typename Render>
void bindViewModel(QObject* window, ViewModel<Model>& model, Render render) {
    QPointer<QObject> target(window);
    model.setListener([target, &model, render] {
        QObject* w = target.data();
        if (!w) {
            return;
        }
        QMetaObject::invokeMethod(
            w,
            [target, &model, render] {
                if (!target) {
                    return;
                }
                if (auto snapshot = model.take()) {
                    render(*snapshot);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace corvel
