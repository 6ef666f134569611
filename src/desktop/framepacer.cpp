#include "desktop/framepacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

namespace {

// A drawn frame is always swapped; should one not be, the window waits no longer than this.
// Far longer than a software frame of the full window takes on a busy machine.
constexpr int kFallbackMs = 500;

} // namespace

FramePacer::FramePacer(QObject* aParent) : QObject(aParent)
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(kFallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        m_drawing = false;
        release();
    });
}

FramePacer::~FramePacer()
{
    setWindow(nullptr);
}

void FramePacer::setWindow(QQuickWindow* aWindow)
{
    if (static_cast<QWindow*>(aWindow) == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_rendering);
        disconnect(m_swapped);
        release();
    }
    m_window = aWindow;
    m_drawing = false;
    if (!aWindow)
        return;
    aWindow->installEventFilter(this);
    // Both on the render thread. A synchronisation that changed nothing draws no frame, so
    // the drawing begins with the rendering, not with the synchronisation.
    m_rendering = connect(
        aWindow, &QQuickWindow::beforeRendering, this, [this] { m_drawing = true; },
        Qt::DirectConnection);
    m_swapped = connect(
        aWindow, &QQuickWindow::frameSwapped, this,
        [this] {
            m_drawing = false;
            QMetaObject::invokeMethod(this, &FramePacer::release, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

bool FramePacer::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aEvent->type() != QEvent::UpdateRequest || !m_drawing || aWatched != m_window)
        return QObject::eventFilter(aWatched, aEvent);
    m_held = true;
    if (!m_fallback.isActive())
        m_fallback.start();
    return true;
}

void FramePacer::release()
{
    m_fallback.stop();
    if (!m_held || !m_window)
        return;
    m_held = false;
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest));
}
