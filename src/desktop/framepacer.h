#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>

class QQuickWindow;
class QWindow;

// Keeps the window's thread from waiting for a frame in progress. With the threaded render
// loop, a scene change asks for a synchronisation that blocks the window's thread until the
// render thread has finished the frame it is drawing, which a software renderer takes tens of
// milliseconds for. An update request that comes while a frame is drawn is held here and
// delivered once that frame is swapped, so that events keep being handled meanwhile.
class FramePacer : public QObject
{
    Q_OBJECT

public:
    explicit FramePacer(QObject* aParent = nullptr);
    ~FramePacer() override;

    void setWindow(QQuickWindow* aWindow);

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void release();

    // As a QWindow: its filter still sees events while the window is destroyed, when it is no
    // longer a QQuickWindow.
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_rendering;
    QMetaObject::Connection m_swapped;
    // Set on the render thread from the start of a frame's drawing to its swap.
    std::atomic<bool> m_drawing{false};
    bool m_held = false;
    // A frame that is never swapped (its window hidden meanwhile) holds nothing for long.
    QTimer m_fallback;
};
