#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// The other sensors as the options file keeps them under "sensors": who they are (a key that
// never changes and names their folder), what the user calls them, and the device last seen
// under each. Pure: reading, checking and writing the entries, nothing else.
namespace SensorRegistry {

constexpr int kMaxOthers = 8;
constexpr int kMaxKeyLength = 64;
constexpr int kMaxNameLength = 40;

struct Entry
{
    QString key;
    QString name;
    QString colour;
    bool enabled = true;
    QString port;
    QString serialNumber;
    quint16 vendorId = 0;
    quint16 productId = 0;
    bool hasIds = false; // vendorId and productId are known
    QString location;
    QString model;
    // The offsets {"temperature", "humidity", "pressure"} in °C, %RH and hPa, as the file has
    // them (undefined when none); the page says what cannot be used.
    QJsonValue calibration;
    // Members this program does not know, written back as they were.
    QJsonObject unknown;
};

struct Setup
{
    QString mainName;
    QString mainColour;
    // The identity of the main sensor's device once other sensors exist: its usable serial
    // number, else its USB location; empty until the main first answers beside them.
    QString mainSerialNumber;
    QString mainLocation;
    bool applyToAll = false;
    QVector<Entry> others;
    // Entries that could not be used, kept as they were so that nothing the user wrote is lost.
    QVector<QJsonValue> refused;
};

// Reads the "sensors" value; each refused entry adds one line to aProblems (with the reason),
// and so does every entry beyond kMaxOthers. Missing members take their defaults.
Setup fromJson(const QJsonValue& aValue, QStringList& aProblems);
// What fromJson reads back to the same Setup; refused entries follow the others.
QJsonObject toJson(const Setup& aSetup);

// Why aKey cannot name a sensor ([a-z0-9_-], 1 to 64 characters, never "main"), or empty.
QString keyProblem(const QString& aKey);
// Why aName cannot be a sensor's name (1 to 40 characters, no control characters, not the
// name of another sensor without regard to case: aOtherNames), or empty.
QString nameProblem(const QString& aName, const QStringList& aOtherNames);
// Why aName cannot be the name of aKey ("main" for the main sensor, which an empty name gives
// its default again) beside aMainName and aOthers, or empty.
QString nameProblemFor(const QString& aKey, const QString& aName, const QString& aMainName,
                       const QVector<Entry>& aOthers);
// A new key: the publishing id the device would have (its usable serial number, else the
// machine id's hash with the port), cut to fit 64 characters with its suffix and made unique
// against aTaken (keys of entries and folders under sensors/) with "-2", "-3", ...
QString newKey(const QString& aSerialNumber, const QString& aMachineId, const QString& aPort,
               const QStringList& aTaken);
// The model and the last four characters of the serial number ("Pellion 3C2A"), else the model
// and the port's file name ("Pellion (ttyACM1)"); made unique against aTaken with " 2", " 3".
QString defaultName(const QString& aModel, const QString& aSerialNumber, const QString& aPort,
                    const QStringList& aTaken);
// The fixed palette of nine colours, the main sensor's first.
const QStringList& palette();
// The first palette colour no sensor uses yet; the palette repeats after nine.
QString nextColour(const QStringList& aUsed);
// The main sensor's name and colour, beside which the others' are chosen.
struct MainLook
{
    QString name;
    QString colour;
};
// Makes aDevice (its device members filled) a new entry beside aMain and aOthers: its key from
// its serial number (else aMachineId and its port), so that a sensor added before gets its key
// and folder back; aName, or the default name when empty; the next colour. Returns why aName
// cannot be taken, or empty.
QString makeNew(Entry& aDevice, const QString& aName, const QString& aMachineId,
                const MainLook& aMain, const QVector<Entry>& aOthers);
// Gives every other sensor without a name or a colour its default, in the order of the
// entries, next to aMainName and aMainColour. True when one was given.
bool fillDefaults(Setup& aSetup, const QString& aMainName, const QString& aMainColour);

} // namespace SensorRegistry
