#pragma once

#include "alerts/alertstate.h"
#include "units/units.h"

#include <QString>
#include <QVector>

// What alerts ask of the desktop, in order: a notification shown under a key (a new one for the
// same key replaces it on the screen) with its line for the message log, or one closed.
struct AlertNotice
{
    int key = 0;
    bool close = false;
    QString summary;
    QString body;
    QString log; // empty: no line
};

// The alerts of one sensor: a state per rule that applies to it (AlertChoice), each firing once
// per crossing and clearing once, and whether its loss was told. Its texts begin with its name,
// the main sensor's (no name) are as they always were. Each state's notification has its own
// key: the rule's place among the file's rules within the sensor's slot (the main's is 0).
class AlertSet
{
public:
    AlertSet(const QString& aSensor = QString(), const QString& aName = QString(), int aSlot = 0);

    QString sensor() const { return m_sensor; }
    QString name() const { return m_name; }
    void setName(const QString& aName) { m_name = aName; }
    int slot() const { return m_slot; }
    const QVector<AlertState>& states() const { return m_states; }
    bool isActive(AlertRule::Quantity aQuantity) const;
    bool anyActive() const;

    // The keys of the notifications of slot aSlot: one per rule (its index in the file's valid
    // rules), one for the sensor's loss.
    static int ruleKey(int aSlot, int aRule);
    static int lostKey(int aSlot);

    // The file's valid rules anew. A rule that stays as it was keeps its state; an active alert
    // whose rule changed goes on under a new rule that its last reading is beyond too, else it
    // ends with a notice, as a reading back inside ends it.
    QVector<AlertNotice> setRules(const QVector<AlertRule>& aRules, const Units::Choice& aChoice);
    // One reading (NaN for a quantity not measured, or all NaN for a failed poll); aChanged is
    // set when an alert fired or cleared.
    QVector<AlertNotice> evaluate(qint64 aTimestamp, double aTemperature, double aHumidity,
                                  double aPressure, const Units::Choice& aChoice, bool& aChanged);
    // A failed poll; with aNotify, the loss is told once until resumed().
    QVector<AlertNotice> pollFailed(qint64 aTimestamp, const QString& aError, bool aNotify);
    QVector<AlertNotice> resumed(qint64 aTimestamp);
    bool lossTold() const { return m_lossTold; }
    // Stop: every alert ends without a recovery notice, its notification closed.
    QVector<AlertNotice> stop(bool& aChanged);

private:
    QString said(const QString& aText) const;
    AlertNotice notice(int aKey, const QString& aSummary, const QString& aBody,
                       const QString& aLog) const;
    void feed(int aIndex, qint64 aTimestamp, double aValue, const Units::Choice& aChoice,
              QVector<AlertNotice>& aNotices, bool& aChanged);
    void endChanged(const AlertState& aOld, int aKey, QVector<AlertState>& aNew,
                    const QVector<int>& aNewRules, const Units::Choice& aChoice,
                    QVector<AlertNotice>& aNotices) const;

    QString m_sensor;
    QString m_name;
    int m_slot;
    QVector<AlertState> m_states;
    QVector<int> m_rules; // each state's rule: its index among the file's valid rules
    bool m_lossTold = false;
};
