/*
 * Chooses round tick positions and their labels for a time axis and a value axis. For time,
 * stepFor picks a calendar step from the span and the width, tickTimes walks the local dates for
 * moments on that step, and labelFormat words them. For values, the range is padded, then widened
 * to whole multiples of a 1-2-5 step. The static functions do the work; timeAxis, valueAxis and
 * dateSpanText wrap them in variant types.
 */
#include "history/historyaxes.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

enum class Unit
{
    Minute,
    Hour,
    Day,
    Week,
    Month,
    Year
};

struct Step
{
    Unit unit;
    int count;
    qint64 nominalMs;
};

// Months and years by their average length: only used to pick a step for a span.
const Step kSteps[] = {
    {Unit::Minute, 1, kMinuteMs},       {Unit::Minute, 2, 2 * kMinuteMs},
    {Unit::Minute, 5, 5 * kMinuteMs},   {Unit::Minute, 10, 10 * kMinuteMs},
    {Unit::Minute, 15, 15 * kMinuteMs}, {Unit::Minute, 30, 30 * kMinuteMs},
    {Unit::Hour, 1, kHourMs},           {Unit::Hour, 2, 2 * kHourMs},
    {Unit::Hour, 3, 3 * kHourMs},       {Unit::Hour, 6, 6 * kHourMs},
    {Unit::Hour, 12, 12 * kHourMs},     {Unit::Day, 1, kDayMs},
    {Unit::Day, 2, 2 * kDayMs},         {Unit::Week, 1, 7 * kDayMs},
    {Unit::Month, 1, 2629746000LL},     {Unit::Month, 2, 2 * 2629746000LL},
    {Unit::Month, 3, 3 * 2629746000LL}, {Unit::Month, 6, 6 * 2629746000LL},
    {Unit::Year, 1, 31556952000LL},     {Unit::Year, 2, 2 * 31556952000LL},
    {Unit::Year, 5, 5 * 31556952000LL}, {Unit::Year, 10, 10 * 31556952000LL},
};

const Step& stepFor(qint64 aSpanMs, double aPixels)
{
    // kSteps runs from short to long, so the first step that fits is the finest. With room for 8
    // labels a day gets 3-hour steps: 2 hours would make 12 ticks, 3 make 8. Spans too long for
    // every step get the last one.
    const double ticks = std::max(2.0, std::floor(aPixels / HistoryAxes::kTimeLabelPixels));
    for (const Step& step : kSteps) {
        if (double(aSpanMs) / double(step.nominalMs) <= ticks)
            return step;
    }
    return kSteps[std::size(kSteps) - 1];
}

// Local wall-clock time aDate aHour:aMinute, or nothing where the clock skipped it.
bool localTime(const QDate& aDate, int aHour, int aMinute, qint64& aMs)
{
    const QTime wanted(aHour, aMinute);
    const QDateTime time(aDate, wanted, Qt::LocalTime);
    // Qt may shift a skipped time instead of calling it invalid, so the result is compared with
    // what was asked for.
    if (!time.isValid() || time.time() != wanted)
        return false;
    aMs = time.toMSecsSinceEpoch();
    return true;
}

bool dayWanted(const Step& aStep, const QDate& aDate)
{
    switch (aStep.unit) {
    case Unit::Day:
        // Counting from a fixed day rather than from the span's start keeps the ticks on the same
        // dates while the view pans.
        return aDate.toJulianDay() % aStep.count == 0;
    case Unit::Week:
        return aDate.dayOfWeek() == Qt::Monday;
    case Unit::Month:
        // A step of 3 gives January, April, July and October.
        return aDate.day() == 1 && (aDate.month() - 1) % aStep.count == 0;
    case Unit::Year:
        return aDate.dayOfYear() == 1 && aDate.year() % aStep.count == 0;
    default:
        return true;
    }
}

// Whole local minutes or hours of aDate that are multiples of the step.
void appendWithinDay(const Step& aStep, const QDate& aDate, qint64 aFromMs, qint64 aToMs,
                     QVector<qint64>& aTicks)
{
    const int minuteStep = aStep.unit == Unit::Hour ? 60 * aStep.count : aStep.count;
    for (int minute = 0; minute < 24 * 60; minute += minuteStep) {
        qint64 at = 0;
        // Hours far outside the span are skipped whole: their minutes cannot be in it.
        if (minute % 60 == 0 && localTime(aDate, minute / 60, 0, at) &&
            (at > aToMs + kHourMs || at + 2 * kHourMs < aFromMs)) {
            // The loop adds minuteStep again, so the jump is one hour in all: with a step of 15,
            // 45 here and 15 there. This needs minute steps that divide 60, or the hour test above
            // would miss hours.
            if (aStep.unit == Unit::Minute)
                minute += 60 - minuteStep;
            continue;
        }
        if (localTime(aDate, minute / 60, minute % 60, at) && at >= aFromMs && at <= aToMs)
            aTicks.append(at);
    }
}

QVector<qint64> tickTimes(const Step& aStep, qint64 aFromMs, qint64 aToMs)
{
    QVector<qint64> ticks;
    const QDate last = QDateTime::fromMSecsSinceEpoch(aToMs).date();
    for (QDate date = QDateTime::fromMSecsSinceEpoch(aFromMs).date(); date <= last;
         date = date.addDays(1)) {
        if (aStep.unit == Unit::Minute || aStep.unit == Unit::Hour) {
            appendWithinDay(aStep, date, aFromMs, aToMs, ticks);
        } else if (dayWanted(aStep, date)) {
            // Not simply 00:00, since a clock change can skip midnight; the day then starts at its
            // first moment that exists.
            const qint64 at = date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
            if (at >= aFromMs && at <= aToMs)
                ticks.append(at);
        }
    }
    std::sort(ticks.begin(), ticks.end());
    return ticks;
}

// The date goes into a label where the span holds more than one of the same clock time.
QString labelFormat(const Step& aStep, qint64 aSpanMs, bool aMidnight)
{
    // timeTicks drops a tick whose label is already there, so each format has to tell the ticks of
    // its span apart. Within six days the weekday is enough.
    const bool week = aSpanMs <= 6 * kDayMs;
    switch (aStep.unit) {
    case Unit::Minute:
    case Unit::Hour:
        if (aMidnight)
            return week ? QStringLiteral("ddd d") : QStringLiteral("d MMM");
        if (aSpanMs <= kDayMs)
            return QStringLiteral("hh:mm");
        return week ? QStringLiteral("ddd hh:mm") : QStringLiteral("d MMM hh:mm");
    case Unit::Day:
        // A day number cannot come twice in less than 28 days, so the month can be left out.
        return aStep.count == 1 && aSpanMs < 28 * kDayMs ? QStringLiteral("ddd d")
                                                         : QStringLiteral("d MMM");
    case Unit::Week:
        return QStringLiteral("d MMM");
    case Unit::Month:
        return QStringLiteral("MMM yyyy");
    case Unit::Year:
        break;
    }
    return QStringLiteral("yyyy");
}

int decimalsOf(double aStep)
{
    // A step of 0.5 gives 1, 0.05 gives 2, and 20 gives 0. The small term keeps a rounding error
    // in the logarithm of 0.001 from asking for a fourth decimal.
    return std::max(0, int(-std::floor(std::log10(aStep) + 1e-9)));
}

// 1, 2 or 5 times a power of ten, the smallest not below aValue.
double niceStepAtLeast(double aValue)
{
    // aValue must be above zero. For 0.034 the power is 0.01 and the factor 5, giving 0.05; 0.07
    // needs the factor 10.
    const double power = std::pow(10.0, std::floor(std::log10(aValue)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= aValue * (1 - 1e-12))
            return factor * power;
    }
    return 10 * power;
}

// From 1, 2 or 5 times a power, half as much again lands just past the step and so rounds up to
// the next: 2 becomes 3, then 5.
double nextNiceStep(double aStep)
{
    return niceStepAtLeast(aStep * 1.5);
}

int tickCount(double aLowest, double aHighest, double aStep)
{
    // Counts both ends after rounding outwards: 20.3 to 22.1 by 0.5 runs from 20.0 to 22.5, 6
    // ticks. The 1e-9 keeps a bound that lies on a tick from gaining another through rounding.
    return int(std::ceil(aHighest / aStep - 1e-9) - std::floor(aLowest / aStep + 1e-9)) + 1;
}

} // namespace

HistoryAxes::HistoryAxes(QObject* aParent) : QObject(aParent) {}

HistoryAxes::TimeTicks HistoryAxes::timeTicks(qint64 aFromMs, qint64 aToMs, double aPixels)
{
    TimeTicks ticks;
    if (aToMs <= aFromMs)
        return ticks;
    const qint64 span = aToMs - aFromMs;
    const Step& step = stepFor(span, aPixels);
    ticks.stepMs = step.nominalMs;
    const QLocale locale;
    for (qint64 at : tickTimes(step, aFromMs, aToMs)) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(at);
        const bool midnight = time.time() == QTime(0, 0);
        const QString label = locale.toString(time, labelFormat(step, span, midnight));
        // A clock set back shows an hour twice; its tick is kept once.
        if (ticks.labels.contains(label))
            continue;
        ticks.at.append(at);
        ticks.labels.append(label);
    }
    return ticks;
}

HistoryAxes::ValueTicks HistoryAxes::valueTicks(double aLowest, double aHighest, double aPixels)
{
    ValueTicks ticks;
    if (!std::isfinite(aLowest) || !std::isfinite(aHighest) || aHighest < aLowest)
        return ticks;
    // A flat line gets a tenth of a unit around it; the store keeps two decimals.
    const double middle = (aLowest + aHighest) / 2;
    const double span = std::max(aHighest - aLowest, 0.1);
    // A flat 21.5 becomes 21.45 to 21.55, then 21.448 to 21.552 with the margin. If most is 6, the
    // step is 0.05 and tickCount gives 5, for 21.40 to 21.60.
    const double lowest = std::min(aLowest, middle - span / 2) - span * 0.02;
    const double highest = std::max(aHighest, middle + span / 2) + span * 0.02;
    const int most = std::max(kMinValueTicks, int(aPixels / kValueLabelPixels) + 1);
    double step = niceStepAtLeast((highest - lowest) / (most - 1));
    // Rounding outwards can add a tick: with most at 6, 0.9 to 5.1 starts at step 1 but needs 0 to
    // 6, which is 7, so the step grows to 2.
    while (tickCount(lowest, highest, step) > most)
        step = nextNiceStep(step);
    ticks.min = std::floor(lowest / step + 1e-9) * step;
    // Where the minimum count applies, the extra ticks go on above, since max is worked out from
    // min and count.
    ticks.count = std::max(kMinValueTicks, tickCount(lowest, highest, step));
    ticks.max = ticks.min + (ticks.count - 1) * step;
    ticks.decimals = decimalsOf(step);
    return ticks;
}

QString HistoryAxes::dateSpan(qint64 aFromMs, qint64 aToMs)
{
    const QLocale locale;
    const QString format = QStringLiteral("d MMM yyyy");
    const QDate first = QDateTime::fromMSecsSinceEpoch(aFromMs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(aToMs).date();
    if (first == last)
        return locale.toString(first, format);
    return locale.toString(first, format) + QStringLiteral(" – ") + locale.toString(last, format);
}

QVariantMap HistoryAxes::timeAxis(double aFromMs, double aToMs, double aPixels) const
{
    const TimeTicks ticks = timeTicks(qint64(aFromMs), qint64(aToMs), aPixels);
    QVariantList at;
    // A double holds whole milliseconds exactly up to 2^53, far beyond the dates shown here. Entry
    // i of "at" belongs to entry i of "labels".
    for (qint64 tick : ticks.at)
        at.append(double(tick));
    return QVariantMap{{QStringLiteral("at"), at},
                       {QStringLiteral("labels"), ticks.labels},
                       {QStringLiteral("stepMs"), double(ticks.stepMs)}};
}

QVariantMap HistoryAxes::valueAxis(double aLowest, double aHighest, double aPixels) const
{
    const ValueTicks ticks = valueTicks(aLowest, aHighest, aPixels);
    return QVariantMap{{QStringLiteral("min"), ticks.min},
                       {QStringLiteral("max"), ticks.max},
                       {QStringLiteral("count"), ticks.count},
                       {QStringLiteral("decimals"), ticks.decimals}};
}

QString HistoryAxes::dateSpanText(double aFromMs, double aToMs) const
{
    return dateSpan(qint64(aFromMs), qint64(aToMs));
}
