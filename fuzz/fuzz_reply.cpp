// Reply assembly from arbitrary chunks, then every reader's steps on each complete reply.
//
// Input: two bytes that choose the chunk sizes, then the bytes the sensor sends. The four
// nibbles of the first two bytes are the sizes of consecutive chunks, used in turn (0 stands for
// a full chunk of 15 bytes). Bytes left after a complete reply are the start of the next one, as
// they stay queued in the port; a reply that never completes ends the input, as the real reader
// gives up on its time budget.

#include "fuzzcheck.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

void checkIdentification(const char* aReply)
{
    const QString text = SensorRules::cleanText(aReply);
    FUZZ_CHECK(!text.contains(QLatin1Char('\n')));
    FUZZ_CHECK(!text.contains(QChar(0x07)));

    const SensorRules::Identity id = SensorRules::identify(text);
    const bool pellion = text.startsWith(QLatin1String("Pellion"));
    const bool sarvo = text.startsWith(QLatin1String("Sarvo"));
    FUZZ_CHECK(id.known == (pellion || sarvo));
    FUZZ_CHECK(id.hasTemperature == id.known);
    FUZZ_CHECK(id.hasHumidity == id.known);
    FUZZ_CHECK(id.hasPressure == sarvo);
    if (pellion)
        FUZZ_CHECK(id.useJson == text.contains(QLatin1String("SHT30")));
    else
        FUZZ_CHECK(id.useJson == sarvo);

    // The version rule orders texts the way Qt's own comparison does.
    const int difference = SensorRules::compareVersion(text);
    const int order = QString::compare(text, QStringLiteral("V2,00"), Qt::CaseSensitive);
    FUZZ_CHECK((difference > 0) == (order > 0));
    FUZZ_CHECK((difference < 0) == (order < 0));
    FUZZ_CHECK(SensorRules::versionUsesLegacy(text) == (difference == 9));
}

void checkLegacyNumber(const char* aReply)
{
    char number[SensorRules::kReplySize];
    std::memcpy(number, aReply, sizeof number);
    SensorRules::fixNegative(number, sizeof number);
    FuzzCheck::checkRepair(aReply, number);
    const double value = SensorRules::parseNumber(number);
    if (std::strchr(aReply, '-'))
        FUZZ_CHECK(value < 0.0);
}

void checkJson(const char* aReply)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double temperature = nan;
    double humidity = nan;
    double pressure = nan;
    const bool ok = SensorRules::readJsonReading(aReply, temperature, humidity, pressure);
    if (!ok || !QJsonDocument::fromJson(QByteArray(aReply)).isObject()) {
        // Nothing is stored from a reply that is no JSON object.
        FUZZ_CHECK(std::isnan(temperature) && std::isnan(humidity) && std::isnan(pressure));
        return;
    }
    // JSON has no infinities and no NaN; a stored value is always a finite number.
    for (double value : {temperature, humidity, pressure})
        FUZZ_CHECK(std::isnan(value) || std::isfinite(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    if (aSize < 2)
        return 0;
    int sizes[4];
    for (int i = 0; i < 4; ++i) {
        const int nibble = (aData[i / 2] >> (i % 2 ? 0 : 4)) & 0x0F;
        sizes[i] = nibble == 0 ? SensorRules::kChunkSize : nibble;
    }

    std::size_t position = 2;
    int chunkIndex = 0;
    while (position < aSize) {
        QString reply;
        QByteArray used; // the raw bytes the reply was decoded from
        bool complete = false;
        while (!complete && position < aSize) {
            const std::size_t wanted = std::size_t(sizes[chunkIndex++ % 4]);
            const std::size_t count = qMin(wanted, aSize - position);
            char chunk[SensorRules::kChunkSize + 1];
            std::memset(chunk, 0, sizeof chunk);
            std::memcpy(chunk, aData + position, count);
            position += count;

            used.append(chunk, int(strnlen(chunk, count)));
            complete = SensorRules::appendChunk(reply, chunk, int(count));
            // A line feed byte is never part of a multi-byte sequence, so the reply completes
            // exactly when one arrived before a NUL of its chunk.
            FUZZ_CHECK(complete == used.contains('\n'));
        }
        if (!complete)
            break;

        bool ascii = true;
        for (char c : used)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii)
            FUZZ_CHECK(reply.toUtf8() == used);

        char buffer[SensorRules::kReplySize];
        std::memset(buffer, 0xA5, sizeof buffer);
        const int length = SensorRules::copyReply(reply, buffer, sizeof buffer);
        const QByteArray utf8 = reply.toUtf8();
        FUZZ_CHECK(length >= 1 && length <= SensorRules::kReplySize - 1);
        FUZZ_CHECK(buffer[length] == '\0');
        FUZZ_CHECK(std::strlen(buffer) == std::size_t(length));
        FUZZ_CHECK(length == qMin(utf8.size(), SensorRules::kReplySize - 1));
        FUZZ_CHECK(std::memcmp(buffer, utf8.constData(), std::size_t(length)) == 0);

        checkIdentification(buffer);
        checkLegacyNumber(buffer);
        checkJson(buffer);
    }
    return 0;
}
