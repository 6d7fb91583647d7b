#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Acts on a modal dialog or a popup menu as a user would, from inside the event loop that the
// code under test runs for it. Looks for the first active modal widget (or popup) of type T every
// 10 ms for at most 10 s, while the handler lives, and runs the action on it once.
class ModalHandler
{
public:
    template<typename T, typename Action> static std::unique_ptr<ModalHandler> on(Action action)
    {
        auto handler = std::unique_ptr<ModalHandler>(new ModalHandler);
        ModalHandler *self = handler.get();
        QObject::connect(&self->timer, &QTimer::timeout, &self->timer, [self, action] {
            QWidget *active = QApplication::activePopupWidget();
            if (!active)
                active = QApplication::activeModalWidget();
            if (T *widget = qobject_cast<T *>(active)) {
                self->timer.stop();
                self->handled = true;
                action(widget);
            } else if (++self->ticks >= kMaxTicks) {
                self->timer.stop();
            }
        });
        self->timer.start(10);
        return handler;
    }

    bool wasHandled() const { return handled; }

private:
    static constexpr int kMaxTicks = 1000;

    ModalHandler() = default;

    QTimer timer;
    bool handled = false;
    int ticks = 0;
};
