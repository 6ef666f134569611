#pragma once

#include "alerts/alertrule.h"

#include <QtGlobal>

// The state of one rule over the readings of successful polls: it fires once per crossing and
// clears once, each only after the reading stayed on its side for the rule's duration.
class AlertState
{
public:
    enum class Event
    {
        None,
        Fired,
        Cleared
    };

    explicit AlertState(const AlertRule& aRule = AlertRule());

    const AlertRule& rule() const { return m_rule; }
    // aValue NaN (a failed poll) neither fires nor clears, and restarts a run still counting.
    Event feed(qint64 aTimestamp, double aValue);
    // Stop: inactive again, without an event.
    void reset();
    // The rule of an active alert changed to this state's rule: it goes on with the alert.
    void continueFrom(const AlertState& aOld);
    // The rule of an active alert changed so that it no longer applies: it ends as of the last
    // reading, with lastDuration() set.
    void endByChange();

    // The last reading fed (NaN before any) and its time.
    double lastValue() const { return m_lastValue; }
    qint64 lastTimestamp() const { return m_lastTimestamp; }

    bool isActive() const { return m_active; }
    qint64 activeSince() const { return m_activeSince; }
    // How long the alert lasted, as of the event that cleared it.
    qint64 lastDuration() const { return m_lastDuration; }

private:
    AlertRule m_rule;
    bool m_active = false;
    bool m_counting = false;
    qint64 m_runStart = 0;
    qint64 m_activeSince = 0;
    qint64 m_lastDuration = 0;
    double m_lastValue;
    qint64 m_lastTimestamp = 0;
};
