/*
 * Keeps the status icon in step with the recording state and hides, shows and places the window.
 * The state setters go through setState(), which signals and calls updateIcon(); that works out
 * mark and tooltip afresh from the members and touches the icon only where they differ. setStart()
 * has to run before the object is made, as the constructor connects to the instance once. Apart
 * from this, the first swapped frame of the window is followed and announced a single time.
 */
#include "desktop/cdesktop.h"

#include "alerts/desktopnotifier.h"
#include "common/qmlvalue.h"
#include "desktop/headless.h"
#include "desktop/windowplacement.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>

namespace {

// Outside the class, so that they can be set before a CDesktop exists. The properties reading them
// are CONSTANT: a later change would reach no binding.
bool g_startHidden = false;
bool g_headless = false;
QPointer<QObject> g_instance;
// Notification keys of the alerts are small numbers; this one stays clear of them.
constexpr int kHiddenNoticeKey = 1 << 20;

// Paints the state's mark over the lower right of the program's icon. In 64 by 64 pixels the
// circle spans 38 to 62, and half the 3 pixel pen brings it to 63.5, just inside the edge.
QIcon stateIcon(StatusIconRules::State aState)
{
    QPixmap pixmap(QStringLiteral(":/assets/app_icon.png"));
    pixmap = pixmap.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(StatusIconRules::markColor(aState));
    painter.drawEllipse(QRectF(38, 38, 24, 24));
    // The painter must let go of the pixmap before the icon takes it over.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void CDesktop::setStart(bool aHidden, QObject* aInstance)
{
    g_startHidden = aHidden;
    g_instance = aInstance;
}

void CDesktop::setHeadless(bool aHeadless)
{
    g_headless = aHeadless;
}

bool CDesktop::headless() const
{
    return g_headless;
}

void CDesktop::logLine(const QString& aText) const
{
    if (!g_headless)
        return;
    Headless::writeLine(Headless::logLine(QDateTime::currentDateTime(), aText));
}

CDesktop::CDesktop(QObject* aParent) : QObject(aParent)
{
    // Connected by name, because the instance is known here only as a QObject: a renamed signal
    // still compiles and fails only at run time.
    if (g_instance)
        connect(g_instance.data(), SIGNAL(showRequested()), this, SLOT(showWindow()));
}

CDesktop::~CDesktop()
{
    // A widget cannot have this object as its parent, and the icon does not own its context menu,
    // so it is deleted by hand; null when no icon was made.
    delete m_menu;
}

bool CDesktop::startHidden() const
{
    return g_startHidden;
}

void CDesktop::setWindow(QWindow* aWindow)
{
    if (aWindow == m_window)
        return;
    m_window = aWindow;
    // The cast gives null for a window that is not a QQuickWindow, and the pacer then lets go of
    // the former one.
    m_pacer.setWindow(qobject_cast<QQuickWindow*>(aWindow));
    // Further frames of the former window must not count as the first frame of the new one.
    disconnect(m_frameConnection);
    // Sent from the render thread; queued, it arrives once the frame is on its way to the screen.
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(aWindow); quickWindow && !m_firstFrameShown)
        m_frameConnection = connect(quickWindow, &QQuickWindow::frameSwapped, this,
                                    &CDesktop::frameShown, Qt::QueuedConnection);
    emit windowChanged();
}

void CDesktop::setKeepRecording(bool aKeep)
{
    if (aKeep == m_keepRecording)
        return;
    m_keepRecording = aKeep;
    emit keepRecordingChanged();
    // Also when switched off: updateIcon() then hides an icon that is there.
    updateIcon();
}

// Every part of the state redraws the icon and its tooltip when it changes.
template <typename T>
void CDesktop::setState(T& aMember, const T& aValue)
{
    if (aValue == aMember)
        return;
    // Stored before the signal, since its receivers and updateIcon() read the member.
    aMember = aValue;
    emit stateChanged();
    updateIcon();
}

void CDesktop::setRecording(bool aRecording)
{
    setState(m_recording, aRecording);
}

void CDesktop::setWaiting(bool aWaiting)
{
    setState(m_waiting, aWaiting);
}

void CDesktop::setAlertActive(bool aActive)
{
    setState(m_alertActive, aActive);
}

void CDesktop::setReading(const QStringList& aReading)
{
    setState(m_reading, aReading);
}

void CDesktop::setReadingTime(const QString& aTime)
{
    setState(m_readingTime, aTime);
}

void CDesktop::setOthersRecording(bool aRecording)
{
    setState(m_othersRecording, aRecording);
}

void CDesktop::setOthersWaiting(bool aWaiting)
{
    setState(m_othersWaiting, aWaiting);
}

void CDesktop::setOthersAlertActive(bool aActive)
{
    setState(m_othersAlertActive, aActive);
}

void CDesktop::setOtherLines(const QStringList& aLines)
{
    setState(m_otherLines, aLines);
}

void CDesktop::setMainName(const QString& aName)
{
    setState(m_mainName, aName);
}

StatusIconRules::State CDesktop::mainState() const
{
    return StatusIconRules::state(m_recording, m_waiting, m_alertActive);
}

// The main sensor and the others together, as the icon's mark shows them: with the main one
// recording and another waiting, the result is Waiting.
StatusIconRules::State CDesktop::state() const
{
    return StatusIconRules::overall(mainState(), m_othersRecording, m_othersWaiting,
                                    m_othersAlertActive);
}

QString CDesktop::toolTip() const
{
    return StatusIconRules::toolTip(state(), mainState(), m_mainName, m_reading, m_readingTime,
                                    m_otherLines);
}

bool CDesktop::statusIconShown() const
{
    return m_icon && m_icon->isVisible();
}

// The kind of icon area is decided when the first icon is made (the toolkit keeps that answer
// for the whole run), so it is made only once the option asks for it.
void CDesktop::makeIcon()
{
    m_icon = new QSystemTrayIcon(this);
    m_menu = new QMenu();
    m_menu->addAction(QStringLiteral("Show window"), this, &CDesktop::showWindow);
    m_menu->addAction(QStringLiteral("Exit"), this, &CDesktop::exitRequested);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason aReason) {
                // A request for the context menu also arrives here and must not toggle the window.
                if (aReason == QSystemTrayIcon::Trigger || aReason == QSystemTrayIcon::DoubleClick)
                    toggleWindow();
            });
}

void CDesktop::updateIcon()
{
    const bool wanted = m_keepRecording && QSystemTrayIcon::isSystemTrayAvailable();
    // An icon that exists goes on even when unwanted, because it has to be hidden below.
    if (!wanted && !m_icon)
        return;
    if (!m_icon)
        makeIcon();
    // Set only when they change: each setting redraws the icon and announces it to the panel.
    if (wanted) {
        const int shownState = int(state());
        if (shownState != m_shownState) {
            m_shownState = shownState;
            m_icon->setIcon(stateIcon(state()));
        }
        // Compared apart from the state: a new reading changes the text while the mark stays the
        // same.
        const QString text = toolTip();
        if (text != m_shownToolTip) {
            m_shownToolTip = text;
            m_icon->setToolTip(text);
        }
    }
    // Comes last, so that an icon appears with its mark and tooltip already set. An unwanted icon
    // is only hidden, not deleted, and keeps what it showed for the next time.
    if (m_icon->isVisible() != wanted) {
        m_icon->setVisible(wanted);
        emit statusIconChanged();
    }
}

void CDesktop::hideWindow()
{
    if (!m_window)
        return;
    m_window->hide();
    // Asks again whether there is an icon area, which may have come since the last change of
    // state; the test below relies on the answer.
    updateIcon();
    if (statusIconShown() || m_hiddenNoticeSaid)
        return;
    // Without an icon nothing on screen would say that the program still records.
    m_hiddenNoticeSaid = true;
    const QString text =
        QStringLiteral("Thermowisp Desktop keeps recording with its window closed. Start it "
                       "again from the menu to show the window; Exit in its menu ends it.");
    if (!m_notifier)
        m_notifier = new DesktopNotifier(this);
    m_notifier->notify(kHiddenNoticeKey, QStringLiteral("Thermowisp Desktop keeps recording"),
                       text);
    emit message(text);
}

void CDesktop::showWindow()
{
    // A recorder without a screen has no window to show to a later start.
    if (g_headless) {
        logLine(QStringLiteral("Another start asked for the window; this copy records without a "
                               "screen and has none."));
        return;
    }
    if (!m_window)
        return;
    // Showing does nothing for a window that is already visible behind others, hence the raise and
    // the request for focus.
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void CDesktop::toggleWindow()
{
    if (m_window && m_window->isVisible())
        hideWindow();
    else
        showWindow();
}

// Falls back to the primary screen without a window, and that can be null too, so callers have to
// check.
const QScreen* CDesktop::screen() const
{
    return m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
}

QVariant CDesktop::centredPlacement(int aWidth, int aHeight) const
{
    const QScreen* screen = this->screen();
    if (!screen)
        return QVariant();
    const QRect area = screen->availableGeometry();
    // On an area starting at x 1920 and 1920 wide, a window 800 wide gets 1920 + 1120 / 2 = 2480.
    // One wider than the area gets 1920: the maximum with 0 keeps its left edge on the screen.
    return QVariantMap{{QStringLiteral("x"), area.x() + std::max(0, area.width() - aWidth) / 2},
                       {QStringLiteral("y"), area.y() + std::max(0, area.height() - aHeight) / 2}};
}

// Back on the monitor it was on, when that one is still there.
QVariant CDesktop::restoredPlacement(const QVariant& aKept) const
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QVariant();
    QVector<QRect> areas;
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        areas << screen->availableGeometry();
    const QVariantMap kept = plainVariant(aKept).toMap();
    WindowPlacement::Placement placement;
    if (!WindowPlacement::restore(
            kept, WindowPlacement::screenFor(kept, areas, primary->availableGeometry()), placement))
        return QVariant();
    return WindowPlacement::toSaved(placement);
}

void CDesktop::frameShown()
{
    disconnect(m_frameConnection);
    // Behind whatever else waits for this frame: what is made now must not hold it up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // More than one swap may have been queued before the connection was cut, so this can
            // run again; the flag lets the signal out once.
            if (m_firstFrameShown)
                return;
            m_firstFrameShown = true;
            emit firstFrameShownChanged();
        },
        Qt::QueuedConnection);
}
