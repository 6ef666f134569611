#pragma once

#include <QString>
#include <QVariant>

// The options file's "mqtt" object as the publisher uses it: enabled, host, port, tls, caFile,
// username, passwordFile, topicPrefix, discoveryPrefix; with the reason when they cannot be used.
struct PublishOptions
{
    bool enabled = false;
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile;
    QString username;
    QString passwordFile;
    QString topicPrefix = QStringLiteral("thermowisp");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    QString problem; // why these options cannot be used

    bool operator==(const PublishOptions& aOther) const;
    static PublishOptions read(const QVariant& aSettings);
    // "host:port", as the status line and the log say it.
    QString address() const;
    // The password of the options' password file, for when no keyring has one; false, with
    // the reason, for a file that others may read or that cannot be read.
    static bool readPasswordFile(const QString& aPath, QString& aPassword, QString& aProblem);
};
