/*
 * Decides from one reading after another when an alert starts and ends, with a single run timer
 * for both: it times readings beyond the limit while inactive, and readings back inside while
 * active.
 */
#include "alerts/alertstate.h"

#include <cmath>

AlertState::AlertState(const AlertRule& aRule) : m_rule(aRule), m_lastValue(std::nan("")) {}

AlertState::Event AlertState::feed(qint64 aTimestamp, double aValue)
{
    if (!m_rule.enabled)
        return Event::None;
    if (std::isnan(aValue)) {
        m_counting = false;
        return Event::None;
    }
    m_lastValue = aValue;
    m_lastTimestamp = aTimestamp;
    const bool towardChange = m_active ? m_rule.isBack(aValue) : m_rule.isBeyond(aValue);
    if (!towardChange) {
        m_counting = false;
        return Event::None;
    }
    if (!m_counting) {
        m_counting = true;
        m_runStart = aTimestamp;
    }
    // A run begun at 100 with forSeconds 60 brings its event at the first reading from 160 on;
    // with 0, its first reading does.
    if (aTimestamp - m_runStart < m_rule.forSeconds)
        return Event::None;
    m_counting = false;
    m_active = !m_active;
    if (m_active) {
        m_activeSince = aTimestamp;
        return Event::Fired;
    }
    m_lastDuration = aTimestamp - m_activeSince;
    return Event::Cleared;
}

void AlertState::reset()
{
    m_active = false;
    m_counting = false;
}

void AlertState::continueFrom(const AlertState& aOld)
{
    m_active = aOld.m_active;
    m_activeSince = aOld.m_activeSince;
    m_lastValue = aOld.m_lastValue;
    m_lastTimestamp = aOld.m_lastTimestamp;
    m_counting = false;
}

void AlertState::endByChange()
{
    m_lastDuration = m_lastTimestamp - m_activeSince;
    m_active = false;
    m_counting = false;
}
