// The configuration loader on arbitrary file contents. Whatever load() accepts must survive
// save() and a second load() unchanged; whatever it refuses must leave the settings alone.

#include "fuzzcheck.h"

#include "common/appdirectory.h"
#include "config/cconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

namespace {

// A key no real file holds, set before each load to see whether the settings were replaced.
const QString kMarker = QStringLiteral("\x01marker");
const QString kMarkerValue = QStringLiteral("kept");

QString g_path;

// Equality as Qt's JSON classes present values. Numbers compare by their double: Qt 5 keeps
// integers beyond 2^53 exactly after parsing but offers them, and writes them, only as doubles.
bool sameJson(const QJsonValue& aLeft, const QJsonValue& aRight);

bool sameObject(const QJsonObject& aLeft, const QJsonObject& aRight)
{
    if (aLeft.size() != aRight.size())
        return false;
    for (auto left = aLeft.begin(), right = aRight.begin(); left != aLeft.end(); ++left, ++right) {
        if (left.key() != right.key() || !sameJson(left.value(), right.value()))
            return false;
    }
    return true;
}

bool sameJson(const QJsonValue& aLeft, const QJsonValue& aRight)
{
    if (aLeft.type() != aRight.type())
        return false;
    switch (aLeft.type()) {
    case QJsonValue::Double:
        return aLeft.toDouble() == aRight.toDouble();
    case QJsonValue::Object:
        return sameObject(aLeft.toObject(), aRight.toObject());
    case QJsonValue::Array: {
        const QJsonArray left = aLeft.toArray();
        const QJsonArray right = aRight.toArray();
        if (left.size() != right.size())
            return false;
        for (int i = 0; i < left.size(); ++i) {
            if (!sameJson(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    default:
        return aLeft == aRight;
    }
}

// Where Qt 5.15's JSON classes cannot round-trip a document themselves. It keeps a string read
// as plain UTF-8 text in UTF-8 and one that held an escape in UTF-16, and:
// - decodes the UTF-8 form with QString::fromUtf8, which drops a leading U+FEFF, and writes
//   U+FEFF unescaped, so a key or value that begins with it loses it on the way; such a key is
//   even reported without it while still sorted and looked up with it;
// - sorts UTF-8 keys by code point but UTF-16 keys by code unit, which differ from U+D800 on, so
//   the order of keys holding such characters changes once they are written as UTF-8, and a
//   lookup may miss them.
// For a document holding one of these only the absence of crashes and sanitizer reports is
// checked.
bool roundTrips(const QJsonValue& aValue)
{
    const QChar bom(0xFEFF);
    if (aValue.isString())
        return !aValue.toString().startsWith(bom);
    if (aValue.isArray()) {
        for (const QJsonValue& item : aValue.toArray()) {
            if (!roundTrips(item))
                return false;
        }
    } else if (aValue.isObject()) {
        const QJsonObject object = aValue.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString key = it.key();
            const bool ordered = std::all_of(key.begin(), key.end(),
                                             [](QChar aChar) { return aChar.unicode() < 0xD800; });
            if (!ordered || object.constFind(key) != it || !roundTrips(it.value()))
                return false;
        }
    }
    return true;
}

QByteArray readFile()
{
    QFile file(g_path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* aArgc, char*** aArgv)
{
    // Built once and kept for the whole run, as in the application.
    static QCoreApplication app(*aArgc, *aArgv);
    static QTemporaryDir directory;
    FUZZ_CHECK(directory.isValid());
    AppDirectory::setOverride(directory.path());
    g_path = directory.filePath(QStringLiteral("config.conf"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const QByteArray input(reinterpret_cast<const char*>(aData), int(aSize));
    {
        QFile file(g_path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }

    CConfig config;
    FUZZ_CHECK(config.setStringData(kMarker, kMarkerValue));
    if (!config.load()) {
        FUZZ_CHECK(config.getStringData(kMarker) == kMarkerValue);
        return 0;
    }

    // The settings now are the file's top-level object (empty for an array).
    const QJsonObject loaded = QJsonDocument::fromJson(input).object();
    if (!roundTrips(loaded)) {
        FUZZ_CHECK(config.save());
        CConfig again;
        FUZZ_CHECK(again.load());
        return 0;
    }
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        FUZZ_CHECK(config.getStringData(it.key()) == (it->isString() ? it->toString() : QString()));
    if (!loaded.contains(kMarker))
        FUZZ_CHECK(config.getStringData(kMarker).isEmpty());

    FUZZ_CHECK(config.save());
    const QByteArray saved = readFile();
    FUZZ_CHECK(saved.startsWith("{\n") && saved.endsWith("}\n"));
    FUZZ_CHECK(sameObject(QJsonDocument::fromJson(saved).object(), loaded));

    // A second round trip changes nothing, down to the bytes.
    CConfig again;
    FUZZ_CHECK(again.load());
    FUZZ_CHECK(again.save());
    FUZZ_CHECK(readFile() == saved);
    return 0;
}
