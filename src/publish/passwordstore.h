#pragma once

#include <QObject>
#include <QString>

// The broker's password in the desktop's keyring (the Secret Service), never in a file. Every
// call is asynchronous. Where no keyring answers, it says so; the caller then keeps the
// password for the running session only.
class PasswordStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void read(const QString& aKey);
    void write(const QString& aKey, const QString& aPassword);

signals:
    // aPassword empty when the keyring holds none under aKey.
    void loaded(QString aKey, QString aPassword);
    void stored(QString aKey);
    // The keyring answered (true) or there is none to answer (false).
    void availability(bool aAvailable);
};
