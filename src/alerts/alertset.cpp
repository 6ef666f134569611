/*
 * Runs the alert states of one sensor and turns their events into notices for the caller to show.
 * setRules() fills two parallel lists, the states and each state's index among the file's rules,
 * and that index gives the notification its key. evaluate() then passes each reading to the states
 * through feed(), and pollFailed() does the same with NaN before it tells of the loss. Until
 * setRules() has run there are no states, so evaluate() returns nothing. The loss of the sensor is
 * tracked apart from the rules, by a flag that pollFailed() sets and resumed() or stop() clears.
 */
#include "alerts/alertset.h"

#include "alerts/alertchoice.h"
#include "alerts/alerttexts.h"

#include <algorithm>
#include <cmath>

namespace {

// Keys per slot: room for every rule a file holds, and the slots of eight sensors and more stay
// clear of the desktop's own notice (CDesktop).
constexpr int kSlotKeys = 4096;

double valueOf(AlertRule::Quantity aQuantity, double aTemperature, double aHumidity,
               double aPressure)
{
    switch (aQuantity) {
    case AlertRule::Quantity::Temperature:
        return aTemperature;
    case AlertRule::Quantity::Humidity:
        return aHumidity;
    case AlertRule::Quantity::Pressure:
        return aPressure;
    }
    // NaN makes AlertState treat an unknown quantity as not measured.
    return std::nan("");
}

AlertNotice closing(int aKey)
{
    AlertNotice notice;
    notice.key = aKey;
    notice.close = true;
    return notice;
}

// Compares every field that is saved, so a change of the hysteresis or the duration alone already
// makes it another rule.
bool sameRule(const AlertState& aOne, const AlertState& aOther)
{
    return aOne.rule().toJson() == aOther.rule().toJson();
}

} // namespace

AlertSet::AlertSet(const QString& aSensor, const QString& aName, int aSlot)
    : m_sensor(aSensor), m_name(aName), m_slot(aSlot)
{}

bool AlertSet::isActive(AlertRule::Quantity aQuantity) const
{
    return std::any_of(m_states.begin(), m_states.end(), [aQuantity](const AlertState& aState) {
        return aState.rule().quantity == aQuantity && aState.isActive();
    });
}

bool AlertSet::anyActive() const
{
    return std::any_of(m_states.begin(), m_states.end(),
                       [](const AlertState& aState) { return aState.isActive(); });
}

// Rule 2 of slot 1 gets 1 * 4096 + 2 = 4098. An index of 4096 or more would run into the next
// slot's keys.
int AlertSet::ruleKey(int aSlot, int aRule)
{
    return aSlot * kSlotKeys + aRule;
}

// Slot 0 gets -1 and slot 1 gets -4097: below zero, where no rule key of a slot from 0 up can
// fall.
int AlertSet::lostKey(int aSlot)
{
    return -aSlot * kSlotKeys - 1;
}

QVector<AlertNotice> AlertSet::setRules(const QVector<AlertRule>& aRules,
                                        const Units::Choice& aChoice)
{
    const QVector<int> chosen = AlertChoice::applying(aRules, m_sensor);
    QVector<AlertState> states;
    for (const int index : chosen) {
        AlertState state(aRules.at(index));
        // An unchanged rule that is active stays active, and its notification with it.
        for (const AlertState& old : m_states) {
            // The whole old state is taken over, including a run still being counted, so saving
            // the options without changing this rule does not restart its wait.
            if (sameRule(old, state))
                state = old;
        }
        states.append(state);
    }
    QVector<AlertNotice> notices;
    // This must run before m_states and m_rules are replaced, since the old indexes in m_rules
    // give the keys under which the notifications were shown.
    for (int i = 0; i < m_states.size(); ++i) {
        const AlertState& old = m_states.at(i);
        const bool kept = std::any_of(states.begin(), states.end(),
                                      [&](const AlertState& aNew) { return sameRule(aNew, old); });
        if (old.isActive() && !kept)
            endChanged(old, ruleKey(m_slot, m_rules.at(i)), states, chosen, aChoice, notices);
    }
    m_states = states;
    m_rules = chosen;
    return notices;
}

// Hands an active alert to a matching new rule or ends it. Take an alert with a last reading of 30
// whose limit was 28: with a new limit of 29 it goes on, with 32 it ends as back below 32, and
// with no rule left to take it, it ends as switched off.
void AlertSet::endChanged(const AlertState& aOld, int aKey, QVector<AlertState>& aNew,
                          const QVector<int>& aNewRules, const Units::Choice& aChoice,
                          QVector<AlertNotice>& aNotices) const
{
    const AlertRule& old = aOld.rule();
    // The new rule of the same quantity and direction, where there is one that is on.
    auto next = std::find_if(aNew.begin(), aNew.end(), [&](const AlertState& aState) {
        const AlertRule& rule = aState.rule();
        return rule.quantity == old.quantity && rule.above == old.above && rule.enabled &&
               rule.hasLimit() && !aState.isActive();
    });
    if (next != aNew.end() && next->rule().isBeyond(aOld.lastValue())) {
        next->continueFrom(aOld);
        // The notification belongs to the rule's place in the list.
        if (ruleKey(m_slot, aNewRules.at(int(next - aNew.begin()))) != aKey)
            aNotices.append(closing(aKey));
        return;
    }
    // Works on a copy, as the old state is const. endByChange() has to come before lastDuration()
    // is read, because it is what sets the duration for this alert.
    AlertState ended = aOld;
    ended.endByChange();
    const double value = ended.lastValue();
    const qint64 at = ended.lastTimestamp();
    // The text names the new limit here, since that is the one the last reading is not beyond.
    if (next != aNew.end()) {
        const AlertRule& rule = next->rule();
        aNotices.append(
            notice(aKey, AlertTexts::clearedSummary(rule, aChoice),
                   AlertTexts::clearedBody(rule, value, at, ended.lastDuration(), aChoice),
                   AlertTexts::clearedLog(rule, value, at, ended.lastDuration(), aChoice)));
        return;
    }
    aNotices.append(
        notice(aKey, AlertTexts::switchedOffSummary(old, aChoice),
               AlertTexts::clearedBody(old, value, at, ended.lastDuration(), aChoice),
               AlertTexts::switchedOffLog(old, value, at, ended.lastDuration(), aChoice)));
}

// aChanged is only ever set to true here, so the caller must start it at false and may pass the
// same flag through several sets.
QVector<AlertNotice> AlertSet::evaluate(qint64 aTimestamp, double aTemperature, double aHumidity,
                                        double aPressure, const Units::Choice& aChoice,
                                        bool& aChanged)
{
    QVector<AlertNotice> notices;
    for (int i = 0; i < m_states.size(); ++i) {
        const double value =
            valueOf(m_states.at(i).rule().quantity, aTemperature, aHumidity, aPressure);
        feed(i, aTimestamp, value, aChoice, notices, aChanged);
    }
    return notices;
}

void AlertSet::feed(int aIndex, qint64 aTimestamp, double aValue, const Units::Choice& aChoice,
                    QVector<AlertNotice>& aNotices, bool& aChanged)
{
    AlertState& state = m_states[aIndex];
    const AlertRule& rule = state.rule();
    const int key = ruleKey(m_slot, m_rules.at(aIndex));
    // The state moves on first: the texts for a cleared alert read lastDuration(), which this call
    // has just set.
    switch (state.feed(aTimestamp, aValue)) {
    case AlertState::Event::None:
        return;
    case AlertState::Event::Fired:
        aNotices.append(notice(key, AlertTexts::firedSummary(rule, aChoice),
                               AlertTexts::firedBody(rule, aValue, aTimestamp, aChoice),
                               AlertTexts::firedLog(rule, aValue, aTimestamp, aChoice)));
        break;
    case AlertState::Event::Cleared:
        aNotices.append(notice(
            key, AlertTexts::clearedSummary(rule, aChoice),
            AlertTexts::clearedBody(rule, aValue, aTimestamp, state.lastDuration(), aChoice),
            AlertTexts::clearedLog(rule, aValue, aTimestamp, state.lastDuration(), aChoice)));
        break;
    }
    aChanged = true;
}

QVector<AlertNotice> AlertSet::pollFailed(qint64 aTimestamp, const QString& aError, bool aNotify)
{
    const double nan = std::nan("");
    bool changed = false;
    // NaN only breaks off runs being counted and yields no event, so the list comes back empty and
    // the default units never reach a text.
    QVector<AlertNotice> notices = evaluate(aTimestamp, nan, nan, nan, Units::Choice(), changed);
    // Without aNotify the flag stays unset, so a later failed poll can still tell of the loss.
    if (!aNotify || m_lossTold)
        return notices;
    m_lossTold = true;
    notices.append(notice(lostKey(m_slot), AlertTexts::sensorLostSummary(),
                          AlertTexts::sensorLostBody(aError, aTimestamp),
                          AlertTexts::sensorLostSummary() + QLatin1Char('.')));
    return notices;
}

QVector<AlertNotice> AlertSet::resumed(qint64 aTimestamp)
{
    if (!m_lossTold)
        return {};
    m_lossTold = false;
    // Using the key of the loss makes this notice replace that one instead of standing beside it.
    return {notice(lostKey(m_slot), AlertTexts::sensorBackSummary(),
                   AlertTexts::sensorBackBody(aTimestamp),
                   AlertTexts::sensorBackSummary() + QLatin1Char('.'))};
}

QVector<AlertNotice> AlertSet::stop(bool& aChanged)
{
    QVector<AlertNotice> notices;
    for (int i = 0; i < m_states.size(); ++i) {
        // Must be asked before reset(), which makes the state inactive. Inactive states are reset
        // too, to drop a run they may be counting.
        if (m_states.at(i).isActive()) {
            notices.append(closing(ruleKey(m_slot, m_rules.at(i))));
            aChanged = true;
        }
        m_states[i].reset();
    }
    if (m_lossTold) {
        notices.append(closing(lostKey(m_slot)));
        m_lossTold = false;
    }
    return notices;
}

QString AlertSet::said(const QString& aText) const
{
    return AlertTexts::ofSensor(m_name, aText);
}

AlertNotice AlertSet::notice(int aKey, const QString& aSummary, const QString& aBody,
                             const QString& aLog) const
{
    AlertNotice notice;
    notice.key = aKey;
    notice.summary = said(aSummary);
    notice.body = said(aBody);
    notice.log = said(aLog);
    return notice;
}
