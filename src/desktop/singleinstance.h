#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per program folder. The first start claims the folder's key: a name on the
// session bus where there is one, otherwise a local socket in the runtime folder. A later start
// finds the first, asks it to show its window (unless it starts hidden itself) and ends.
// A copy killed without a goodbye leaves nothing that blocks the next: the bus drops its name
// with its connection, and a socket nobody answers on is removed.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.marrowfen.ThermowispDesktop")

public:
    explicit SingleInstance(const QString& aKey, QObject* aParent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy; false when another runs (it has then been asked to show
    // its window unless aHidden).
    bool claim(bool aHidden);
    // Another copy is known to run (it holds the folder's lock): asks it to show its window,
    // unless aHidden, over the bus, else over its socket. False when neither answered.
    bool askFirst(bool aHidden);

public slots:
    // Called by a later start over the bus.
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void Ping() {}

signals:
    void showRequested();

private:
    bool claimOnBus(bool aHidden, bool& aFirst);
    bool claimSocket(bool aHidden);
    void callFirstOnBus(bool aHidden);
    bool askFirstOnSocket(bool aHidden);
    QString socketPath() const;

    QString m_key;
    QLocalServer* m_server = nullptr;
    bool m_onBus = false;
};
