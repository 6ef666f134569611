#pragma once

#include "publish/minuteoutbox.h"
#include "publish/publishrecord.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QVector>

// The minutes every sensor still owes the broker, kept across runs: the record
// (Thermowisp_Desktop.mqtt.json) of what was stored and confirmed per id, written at once for a
// stored minute and soon after confirmations, and the owed minutes read back from each id's
// database at the first chance after a start.
class MinuteLedger : public QObject
{
    Q_OBJECT

public:
    explicit MinuteLedger(QObject* aParent = nullptr);

    PublishRecord& record() { return m_record; }
    // The minute message of a stored minute of aSensor.
    static MinuteOutbox::Message minuteMessage(const QString& aTopicPrefix,
                                               const QVariantMap& aMinute, const QString& aSensor);
    // The minutes an earlier run stored but the broker never confirmed, oldest first, once per
    // run; false (tried again later) while a database is locked.
    bool takeOwed(const QString& aTopicPrefix, QVector<MinuteOutbox::Message>& aOwed);
    // A minute of aSensor reached the database in aStore (relative; empty: the main store).
    void stored(const QString& aSensor, qint64 aMinute, const QString& aStore);
    // A removed sensor's retained topics are still to be cleared, or were; written at once, so
    // that a run ended meanwhile leaves the next one to clear them.
    void setRemoving(const QString& aSensor, bool aRemoving);
    // The removals still to tell: those of aListed (added back) are dropped, the others given.
    QStringList removalsBeside(const QStringList& aListed);
    void save();
    // Confirmations come in bursts: the record is written once after them.
    void saveSoon();

signals:
    void message(QString aMessage);

private:
    void load();

    PublishRecord m_record;
    bool m_loaded = false;
    bool m_owedTaken = false;
    QTimer m_timer;
};
