#pragma once
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

// Readings handed from the sensors' threads to the window's: the first reading of a batch asks
// for one wake-up of the window's thread, the readings that follow before it comes join it, so
// that the window's thread wakes once per tick, not once per sensor. Shared between threads.
class ReadingMailbox
{
public:
    struct Reading
    {
        QString key;
        qint64 timestamp = 0;
        double temperature = 0; // °C, NaN when absent
        double humidity = 0;    // %RH
        double pressure = 0;    // Pa, as the sensor gives it
    };

    // True when the receiver must be woken: the mailbox was empty.
    bool post(Reading aReading);
    // Every reading posted so far, oldest first; the mailbox is empty again.
    std::vector<Reading> takeAll();

private:
    std::mutex m_mutex;
    std::vector<Reading> m_readings;
};
