#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// What reached the broker, kept across runs in Thermowisp_Desktop.mqtt.json beside the
// executable: per publishing id, the last minute the broker confirmed (every minute of that id
// up to it arrived) and the last minute stored under that id. What lies between is still owed
// after an exit, a kill or a crash; the database holds it. Also the ids of removed sensors whose
// retained topics the broker still keeps: they are cleared at the next chance, in a later run too.
class PublishRecord
{
public:
    static constexpr int kMostOwed = 24 * 60;

    // A span of owed minutes of one id: after `after`, up to and with `upTo`.
    struct Owed
    {
        QString id;
        qint64 after = 0;
        qint64 upTo = 0;
        QString store; // the folder of the id's database, relative; empty: the main store's
    };

    // Reads the file; a missing one is an empty record. False, with the reason, for one that
    // cannot be read or is damaged: the record then starts empty.
    bool load(const QString& aPath, QString& aError);
    // Writes the whole record atomically, if anything changed since the last write.
    bool save(QString& aError);
    bool isDirty() const { return m_dirty; }

    // A minute of aId reached the database (in aStore, a folder relative to the program's;
    // empty for the main store) and is on its way. The first minute of an id owes nothing older.
    void stored(const QString& aId, qint64 aMinute, const QString& aStore = QString());
    // Every minute of aId up to aMinute arrived.
    void confirmedUpTo(const QString& aId, qint64 aMinute);
    qint64 lastStored(const QString& aId) const;
    qint64 lastConfirmed(const QString& aId) const;

    // The spans still owed, one per id, oldest id first.
    QVector<Owed> owed() const;

    // aId was removed and its retained topics are still on the broker, or no longer are.
    void setRemoving(const QString& aId, bool aRemoving);
    // The ids whose retained topics are still to be cleared.
    QStringList removing() const;

private:
    struct Entry
    {
        qint64 confirmed = 0;
        qint64 stored = 0;
        QString store;
        bool removing = false;
    };

    QString m_path;
    QMap<QString, Entry> m_entries;
    bool m_dirty = false;
};
