// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/screen_post.h"

#include "app/worker_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <deque>
#include <mutex>

namespace corvel {
namespace {

class Mailbox : public QObject {
    Q_OBJECT
public:
    void post(QObject* context, std::function<void()> work) {
        {
            const std::lock_guard lock(m_mutex);
            m_items.push_back({QPointer<QObject>(context), context != nullptr, std::move(work)});
        }
        // By name, so that Qt makes the call's event itself: an event of ours would be one more
        // object handed over behind ThreadSanitizer's back. One call per piece of work, never
        // fewer: a Qt application that ends drops the calls still queued, and the next one (a
        // test makes several) must not wait for a call that will never come.
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }

    Q_INVOKABLE void deliver() {
        std::deque<Item> items;
        {
            const std::lock_guard lock(m_mutex);
            items.swap(m_items);
        }
        for (Item& item : items) {
            if (!item.hasContext || item.context) {
                item.work();
            }
        }
    }

private:
    struct Item {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> work;
    };
    std::mutex m_mutex;
    std::deque<Item> m_items;
};

Mailbox& mailbox() {
    // Made once, on whichever thread posts first, and handed to the screen thread; it lives as long
    // as the process, across the Qt applications a test run makes one after another.
    static Mailbox* const box = [] {
        auto* made = new Mailbox;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *box;
}

} // namespace

void prepareScreenPost() {
    // A mailbox made by another thread reaches the screen thread through Qt's event queue alone:
    // its first delivery would read the object behind ThreadSanitizer's back.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        mailbox();
    }
}

void postToScreen(QObject* context, std::function<void()> work) {
    mailbox().post(context, std::move(work));
}

void runOffScreen(std::function<void()> work) {
    // Never destroyed: a picture still being read when the program ends is simply abandoned.
    static WorkerPool* const helper = new WorkerPool(1);
    helper->submit([work = std::move(work)](const WorkerPool::Delivery&) { work(); });
}

} // namespace corvel

#include "screen_post.moc"
