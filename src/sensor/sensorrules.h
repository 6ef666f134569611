#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// The pure rules of the sensor protocol, kept apart from the serial I/O so they can be
// checked directly and fuzzed.
namespace SensorRules {

constexpr int kChunkSize = 15; // bytes taken from the port per pass
constexpr int kReplySize = 64; // reply buffer, 63 bytes of text plus NUL
constexpr int kReplyTimeoutMs = 500;
// Input the serial port buffers between exchanges: many replies, but bounded, so that a sensor
// streaming without pause cannot grow memory for as long as the port is open.
constexpr int kPortBufferSize = 4096;

// Appends one chunk (decoded as UTF-8 up to its first NUL) to the reply text.
// Returns true once the reply holds a line feed anywhere.
bool appendChunk(QString& aReply, const char* aChunk, int aLength);

// Copies the reply as UTF-8 into aBuffer, cut to aSize - 1 bytes and NUL-terminated.
// Returns the number of bytes copied.
int copyReply(const QString& aReply, char* aBuffer, int aSize);

// Identification and version texts: the reply with every LF and BEL removed.
QString cleanText(const char* aReply);

// Repairs the broken form in which older sensors send negative numbers, in place.
void fixNegative(char* aText, std::size_t aSize);

// The "GJSON" reply (text up to its NUL): each of "T", "H" and "P" that is a member of the
// top-level object is stored into its reading, 0 for a member that is no number; absent members
// leave their reading as it was. False, with the readings untouched, when it is no JSON.
bool readJsonReading(const char* aReply, double& aTemperature, double& aHumidity,
                     double& aPressure);

// atof semantics, but independent of the process locale (the decimal separator is a point).
double parseNumber(const char* aText);

// Code-unit difference of aVersion against "V2,00", or the length difference when one is a
// beginning of the other.
int compareVersion(const QString& aVersion);

// Pressure sensors with this version speak the per-quantity commands.
bool versionUsesLegacy(const QString& aVersion);

struct Identity
{
    bool known = false;
    bool hasTemperature = false;
    bool hasHumidity = false;
    bool hasPressure = false;
    bool useJson = false;
};

// Model table: which quantities a sensor has and which format it speaks, from its "GI" text.
Identity identify(const QString& aIdText);

// Formats the command line "<word>\n", at most 30 bytes.
QByteArray commandLine(const char* aCommand);

} // namespace SensorRules
