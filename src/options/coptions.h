#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

// The user's options, for every feature that keeps some: one JSON object in an indented file
// beside the configuration. The options of this version are properties; later features keep
// their own keys through value() and setValue(), and keys that this version does not know are
// written back as they were read. Nothing is read before load(); every change is saved at once.
// Starting with the desktop session is not a key: it is the session's autostart entry itself.
class COptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startRecordingOnLaunch READ startRecordingOnLaunch WRITE
                   setStartRecordingOnLaunch NOTIFY startRecordingOnLaunchChanged)
    Q_PROPERTY(bool reconnect READ reconnect WRITE setReconnect NOTIFY reconnectChanged)
    Q_PROPERTY(bool keepRecordingWhenClosed READ keepRecordingWhenClosed WRITE
                   setKeepRecordingWhenClosed NOTIFY keepRecordingWhenClosedChanged)
    Q_PROPERTY(bool startWithSession READ startWithSession WRITE setStartWithSession NOTIFY
                   startWithSessionChanged)
    Q_PROPERTY(QString filename READ filename CONSTANT)

public:
    explicit COptions(QObject* aParent = nullptr);

    // Set once before the window is made: a recorder without a screen records from the start
    // and waits for an absent or lost sensor, whatever the file says (the file keeps its own).
    static void setAlwaysRecording(bool aAlways);

    bool startRecordingOnLaunch() const;
    void setStartRecordingOnLaunch(bool aValue);
    bool reconnect() const;
    void setReconnect(bool aValue);
    bool keepRecordingWhenClosed() const;
    void setKeepRecordingWhenClosed(bool aValue);
    bool startWithSession() const;
    void setStartWithSession(bool aValue);
    QString filename() const;

    Q_INVOKABLE bool load();
    Q_INVOKABLE bool save();
    // The key's JSON value, converted; an invalid value when the key is absent.
    Q_INVOKABLE QVariant value(const QString& aKey) const;
    // Sets and saves a key; an invalid value removes it. False when it could not be saved, and
    // when a key of this version would get anything but true or false.
    Q_INVOKABLE bool setValue(const QString& aKey, const QVariant& aValue);
    // Why the Options page must refuse a broker port, typed or from the file, or empty.
    Q_INVOKABLE QString portProblem(const QVariant& aPort) const;

signals:
    void message(QString aMessage);
    void errorMessage(QString aMessage);
    void startRecordingOnLaunchChanged();
    void reconnectChanged();
    void keepRecordingWhenClosedChanged();
    void startWithSessionChanged();
    void valueChanged(QString aKey);

private:
    QString filePath() const;
    bool readValues(QJsonObject& aValues);
    bool setAside(const QString& aReason);
    QJsonObject withKnownKeys(QJsonObject aValues);
    void replaceValues(const QJsonObject& aValues);
    bool store(const QString& aKey, const QJsonValue& aValue);
    void emitChanged(const QString& aKey);

    QJsonObject m_values;
};
