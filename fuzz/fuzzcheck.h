#pragma once

// Checks shared by the fuzz targets. A failed check aborts, which libFuzzer reports as a crash
// and saves the input that caused it.

#include "sensor/sensorrules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace FuzzCheck {

// What atoi reads at the start of aText, worked out here from the C rules: white space, an
// optional sign, digits. False when there are more than nine digits, where the result would no
// longer fit an int for sure and the repair's clamping takes over.
inline bool smallAtoi(const char* aText, long long& aValue)
{
    const char* p = aText;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 9)
            return false;
        value = value * 10 + (*p - '0');
    }
    aValue = negative ? -value : value;
    return true;
}

// Checks the negative-number repair of one reply buffer. aBefore is the buffer as the reader
// got it, aAfter the same buffer after SensorRules::fixNegative; both are kReplySize bytes and
// aBefore holds a NUL within them.
inline void checkRepair(const char* aBefore, const char* aAfter)
{
    constexpr std::size_t size = SensorRules::kReplySize;
    FUZZ_CHECK(std::memchr(aAfter, '\0', size) != nullptr);

    if (aBefore[0] == '\0' || std::strchr(aBefore, '-') == nullptr) {
        FUZZ_CHECK(std::memcmp(aBefore, aAfter, size) == 0);
        return;
    }

    // "-<digits>.<at least two digits>" and nothing else.
    FUZZ_CHECK(aAfter[0] == '-');
    const char* p = aAfter + 1;
    FUZZ_CHECK(std::isdigit(static_cast<unsigned char>(*p)));
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    FUZZ_CHECK(*p == '.');
    const char* fraction = ++p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    // Exactly two digits: whole hundreds carried, never "-2.100", which would read as -2.10.
    FUZZ_CHECK(p - fraction == 2);
    FUZZ_CHECK(*p == '\0');
    FUZZ_CHECK(SensorRules::parseNumber(aAfter) < 0.0);

    // Where both numbers are small, the exact text: magnitude of the leading integer, then the
    // magnitude of the integer after the point plus one, whole hundreds carried into the whole.
    long long whole = 0;
    long long hundredths = 0;
    const char* point = aBefore[0] == '.' ? aBefore : std::strchr(aBefore + 1, '.');
    if (smallAtoi(aBefore, whole) && (!point || smallAtoi(point + 1, hundredths))) {
        const long long fraction = (hundredths < 0 ? -hundredths : hundredths) + 1;
        char expected[64];
        std::snprintf(expected, sizeof expected, "-%lld.%02lld",
                      (whole < 0 ? -whole : whole) + fraction / 100, fraction % 100);
        FUZZ_CHECK(std::strcmp(aAfter, expected) == 0);
    }
}

} // namespace FuzzCheck
