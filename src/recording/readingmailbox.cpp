/*
 * Passes readings between threads under one mutex: takeAll swaps the whole batch out, so the next
 * post sees size 1 and asks for a wake-up again.
 */
#include "recording/readingmailbox.h"

bool ReadingMailbox::post(Reading aReading)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_readings.push_back(std::move(aReading));
    return m_readings.size() == 1;
}

std::vector<ReadingMailbox::Reading> ReadingMailbox::takeAll()
{
    std::vector<Reading> taken;
    const std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_readings);
    return taken;
}
