// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/view_model.h"
#include "ui/common/screen_post.h"

#include <QObject>

#include <memory>
#include <type_traits>

namespace corvel {

/// A window's tie to its view model. Destroying it (first thing in the window's destructor, or as
/// a member declared after the widgets) unbinds: from then on the engine never reaches the window.
class ViewBinding {
public:
    ViewBinding(std::function<void()> unbind, std::unique_ptr<QObject> relay)
        : m_unbind(std::move(unbind)), m_relay(std::move(relay)) {}
    ~ViewBinding() {
        // Unbind first: once it returns no publish is inside the listener, and calls queued on the
        // relay die with it.
        m_unbind();
        m_relay.reset();
    }
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;

private:
    std::function<void()> m_unbind;
    std::unique_ptr<QObject> m_relay;
};

/// Renders a view model into a window: whenever the engine publishes, one queued call on the
/// window's thread takes the newest snapshot and hands it to render, then hands each one-shot
/// event to onEvent in order. Bind before the engine first publishes; keep the binding no longer
/// than the window (its members render and onEvent reach into).
template <typename Model, typename Event, typename Render, typename OnEvent>
std::unique_ptr<ViewBinding> bindViewModel(QObject* window, ViewModel<Model, Event>& model, Render render,
                                           OnEvent onEvent) {
    auto relay = std::make_unique<QObject>();
    relay->moveToThread(window->thread());
    QObject* target = relay.get();
    model.setListener([target, &model, render, onEvent] {
        postToScreen(target, [&model, render, onEvent] {
            if (auto snapshot = model.take()) {
                render(*snapshot);
            }
            for (auto& event : model.takeEvents()) {
                onEvent(event);
            }
        });
    });
    return std::make_unique<ViewBinding>([&model] { model.setListener({}); }, std::move(relay));
}

/// bindViewModel for a view model without events.
template <typename Model, typename Render>
std::unique_ptr<ViewBinding> bindViewModel(QObject* window, ViewModel<Model>& model, Render render) {
    return bindViewModel(window, model, std::move(render), [](const NoEvent&) {});
}

} // namespace corvel
