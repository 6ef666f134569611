#pragma once

#include "desktop/framepacer.h"
#include "desktop/statusiconrules.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWindow>

class DesktopNotifier;
class QScreen;
class QMenu;
class QSystemTrayIcon;

// The program on the desktop beyond its window: hiding and showing the window, the status icon
// while recording may go on with the window closed, the one notice where the desktop has no
// icon area, the start with a hidden window, and a later start asking to show the window.
class CDesktop : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
    // Without a screen: no window ever, the message log on standard error.
    Q_PROPERTY(bool headless READ headless CONSTANT)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(
        bool keepRecording READ keepRecording WRITE setKeepRecording NOTIFY keepRecordingChanged)
    Q_PROPERTY(bool recording MEMBER m_recording WRITE setRecording NOTIFY stateChanged)
    Q_PROPERTY(bool waiting MEMBER m_waiting WRITE setWaiting NOTIFY stateChanged)
    Q_PROPERTY(bool alertActive MEMBER m_alertActive WRITE setAlertActive NOTIFY stateChanged)
    Q_PROPERTY(QStringList reading MEMBER m_reading WRITE setReading NOTIFY stateChanged)
    Q_PROPERTY(QString readingTime MEMBER m_readingTime WRITE setReadingTime NOTIFY stateChanged)
    // The other sensors recorded beside the main one: whether any records or waits, their
    // tooltip lines (none without other sensors) and the name the main sensor goes by among them.
    Q_PROPERTY(
        bool othersRecording MEMBER m_othersRecording WRITE setOthersRecording NOTIFY stateChanged)
    Q_PROPERTY(bool othersWaiting MEMBER m_othersWaiting WRITE setOthersWaiting NOTIFY stateChanged)
    // Any other sensor has an alert active.
    Q_PROPERTY(bool othersAlertActive MEMBER m_othersAlertActive WRITE setOthersAlertActive NOTIFY
                   stateChanged)
    Q_PROPERTY(QStringList otherLines MEMBER m_otherLines WRITE setOtherLines NOTIFY stateChanged)
    Q_PROPERTY(QString mainName MEMBER m_mainName WRITE setMainName NOTIFY stateChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY stateChanged)
    Q_PROPERTY(bool statusIconShown READ statusIconShown NOTIFY statusIconChanged)
    // The window has shown its first frame: what nobody sees before can be made now.
    Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY firstFrameShownChanged)

public:
    explicit CDesktop(QObject* aParent = nullptr);
    ~CDesktop() override;

    // Set once before the window is made: the program's own "--hidden", and the object whose
    // showRequested() a later start of the program sends.
    static void setStart(bool aHidden, QObject* aInstance);
    static void setHeadless(bool aHeadless);

    bool startHidden() const;
    bool headless() const;
    QWindow* window() const { return m_window; }
    void setWindow(QWindow* aWindow);
    bool keepRecording() const { return m_keepRecording; }
    void setKeepRecording(bool aKeep);
    void setRecording(bool aRecording);
    void setWaiting(bool aWaiting);
    void setAlertActive(bool aActive);
    void setReading(const QStringList& aReading);
    void setReadingTime(const QString& aTime);
    void setOthersRecording(bool aRecording);
    void setOthersWaiting(bool aWaiting);
    void setOthersAlertActive(bool aActive);
    void setOtherLines(const QStringList& aLines);
    void setMainName(const QString& aName);
    QString toolTip() const;
    bool statusIconShown() const;
    bool firstFrameShown() const { return m_firstFrameShown; }

    // A line of the message log, on standard error with its time when headless.
    Q_INVOKABLE void logLine(const QString& aText) const;
    Q_INVOKABLE void hideWindow();
    Q_INVOKABLE void showWindow();
    Q_INVOKABLE void toggleWindow();
    // The kept placement fitted into the window's screen, as {"x", "y", "width", "height",
    // "maximised"}, or undefined when none is kept or it cannot be used.
    Q_INVOKABLE QVariant restoredPlacement(const QVariant& aKept) const;
    // {"x", "y"} that centre a window of that size in the screen's available area.
    Q_INVOKABLE QVariant centredPlacement(int aWidth, int aHeight) const;

signals:
    void windowChanged();
    void keepRecordingChanged();
    void stateChanged();
    void statusIconChanged();
    void firstFrameShownChanged();
    void message(QString aMessage);
    // "Exit" in the status icon's menu.
    void exitRequested();

private:
    StatusIconRules::State mainState() const;
    StatusIconRules::State state() const;
    template <typename T>
    void setState(T& aMember, const T& aValue);
    const QScreen* screen() const;
    void updateIcon();
    void makeIcon();
    void frameShown();

    QPointer<QWindow> m_window;
    bool m_keepRecording = false;
    bool m_recording = false;
    bool m_waiting = false;
    bool m_alertActive = false;
    QStringList m_reading;
    QString m_readingTime;
    bool m_othersRecording = false;
    bool m_othersWaiting = false;
    bool m_othersAlertActive = false;
    QStringList m_otherLines;
    QString m_mainName;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    DesktopNotifier* m_notifier = nullptr;
    bool m_hiddenNoticeSaid = false;
    // What the status icon shows now (-1: nothing yet).
    int m_shownState = -1;
    QString m_shownToolTip;
    bool m_firstFrameShown = false;
    QMetaObject::Connection m_frameConnection;
    FramePacer m_pacer;
};
