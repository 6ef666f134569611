/*
 * Turns the stored JSON of the sensors into a Setup and back, and picks keys, names and colours
 * for new sensors. Reading goes through fromJson, which checks the main sensor first, then each
 * entry in list order, so earlier names and keys win over later ones. Damaged looks are dropped,
 * while an entry with a damaged identity is set aside as raw JSON and written back by toJson.
 * Defaults are not filled in while reading: fillDefaults does that afterwards, using the same
 * choosing functions as makeNew. No state is kept between calls; the caller passes in what is
 * already taken.
 */
#include "recording/sensorregistry.h"

#include "sensor/sensoridentity.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace SensorRegistry {
namespace {

// These member names are the stored format: with one changed, values already written under the old
// name are no longer read. "main" has a second role as the reserved key of the main sensor, which
// nameProblemFor spells out as a literal, so the two must change together.
const QString kKey = QStringLiteral("key");
const QString kName = QStringLiteral("name");
const QString kColour = QStringLiteral("colour");
const QString kEnabled = QStringLiteral("enabled");
const QString kPort = QStringLiteral("port");
const QString kSerialNumber = QStringLiteral("serialNumber");
const QString kVendorId = QStringLiteral("vendorId");
const QString kProductId = QStringLiteral("productId");
const QString kLocation = QStringLiteral("location");
const QString kModel = QStringLiteral("model");
const QString kCalibration = QStringLiteral("calibration");
const QString kMain = QStringLiteral("main");
const QString kApplyToAll = QStringLiteral("applyToAll");
const QString kOthers = QStringLiteral("others");

// Explicit ranges rather than a letter test keep out capitals and letters beyond ASCII. As a
// result, two valid keys never differ in case alone.
bool isKeyCharacter(QChar aChar)
{
    return (aChar >= QLatin1Char('a') && aChar <= QLatin1Char('z')) ||
           (aChar >= QLatin1Char('0') && aChar <= QLatin1Char('9')) || aChar == QLatin1Char('_') ||
           aChar == QLatin1Char('-');
}

QString colourProblem(const QString& aColour)
{
    // Built once and shared by later calls. Short forms such as "#fff" and colour names such as
    // "red" do not match.
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (form.match(aColour).hasMatch())
        return QString();
    return QStringLiteral("the colour \"%1\" is not of the form #rrggbb").arg(aColour);
}

// A member that must be a string when present; false with the reason when it is not.
bool readText(const QJsonObject& aObject, const QString& aMember, QString& aText, QString& aProblem)
{
    const QJsonValue value = aObject.value(aMember);
    // A missing member is no error and leaves aText as the caller set it. A JSON null is not
    // undefined, so it is reported as not a text.
    if (value.isUndefined())
        return true;
    if (!value.isString()) {
        aProblem = QStringLiteral("\"%1\" is not a text").arg(aMember);
        return false;
    }
    aText = value.toString();
    return true;
}

// The default of -1 makes a missing or non-numeric member fail the same range test as a negative
// number. The range is tested before the cast to int, so the cast cannot overflow; the cast then
// finds fractions: 1.5 becomes 1, differs and is refused. aId is written only on success.
bool readId(const QJsonObject& aObject, const QString& aMember, quint16& aId, QString& aProblem)
{
    const double number = aObject.value(aMember).toDouble(-1);
    if (number < 0 || number > 0xffff || number != static_cast<int>(number)) {
        aProblem = QStringLiteral("\"%1\" is not a whole number from 0 to 65535").arg(aMember);
        return false;
    }
    aId = static_cast<quint16>(number);
    return true;
}

// The members that decide which device is recorded, and whether: any of them damaged, the
// entry is refused rather than guessed at.
QString readEntry(const QJsonObject& aObject, Entry& aEntry)
{
    // Key and port are required, and the message tells a missing member from one of the wrong
    // type. On any refusal aEntry may already be partly filled, so the caller must not use it when
    // a reason comes back.
    if (!aObject.value(kKey).isString())
        return aObject.contains(kKey) ? QStringLiteral("the key is not a text")
                                      : QStringLiteral("it has no key");
    aEntry.key = aObject.value(kKey).toString();
    const QString keyText = keyProblem(aEntry.key);
    if (!keyText.isEmpty())
        return keyText;
    if (!aObject.value(kPort).isString() || aObject.value(kPort).toString().isEmpty())
        return aObject.contains(kPort) ? QStringLiteral("the port is not a port name")
                                       : QStringLiteral("it has no port");
    aEntry.port = aObject.value(kPort).toString();
    // Without the member the entry keeps its default and is enabled.
    if (aObject.contains(kEnabled)) {
        if (!aObject.value(kEnabled).isBool())
            return QStringLiteral("\"enabled\" is neither true nor false");
        aEntry.enabled = aObject.value(kEnabled).toBool();
    }
    QString problem;
    if (!readText(aObject, kSerialNumber, aEntry.serialNumber, problem) ||
        !readText(aObject, kLocation, aEntry.location, problem) ||
        !readText(aObject, kModel, aEntry.model, problem))
        return problem;
    // Half a pair cannot identify a device, so one id without the other refuses the entry. Since 0
    // is an accepted id, hasIds rather than the value tells whether the ids were given.
    const bool hasVendor = aObject.contains(kVendorId);
    if (hasVendor != aObject.contains(kProductId))
        return QStringLiteral("\"vendorId\" and \"productId\" go together");
    if (hasVendor) {
        if (!readId(aObject, kVendorId, aEntry.vendorId, problem) ||
            !readId(aObject, kProductId, aEntry.productId, problem))
            return problem;
        aEntry.hasIds = true;
    }
    // Taken over unchecked, whatever its type. A missing member gives an undefined value, which
    // entryJson leaves out again.
    aEntry.calibration = aObject.value(kCalibration);
    for (auto member = aObject.begin(); member != aObject.end(); ++member) {
        // A new member of Entry has to be listed here too. Otherwise its value would also land in
        // unknown, and entryJson, which starts from unknown, would write the old value back once
        // the field is emptied. Name and colour are listed although readLooks reads them.
        static const QStringList known{kKey,      kName,         kColour,     kEnabled,
                                       kPort,     kSerialNumber, kVendorId,   kProductId,
                                       kLocation, kModel,        kCalibration};
        if (!known.contains(member.key()))
            aEntry.unknown.insert(member.key(), member.value());
    }
    return QString();
}

// The name and colour only change how the sensor is shown: a damaged one is left empty, which
// the caller fills with the default, and the entry is kept. aWho begins the report's line.
void readLooks(const QJsonObject& aObject, const QString& aWho, const QStringList& aOtherNames,
               QString& aName, QString& aColour, QStringList& aProblems)
{
    // The three parts are filled in with one arg call, so a "%2" inside a name quoted by the
    // problem is not taken for a placeholder.
    const QString defaulted = QStringLiteral("%1: %2; it takes the default %3.");
    QString problem;
    QString name;
    // An absent or empty name skips the check and leaves problem empty: the default is then due
    // without a report. Only a name that is present and unusable adds a line.
    if (readText(aObject, kName, name, problem) && !name.isEmpty())
        problem = nameProblem(name, aOtherNames);
    if (problem.isEmpty())
        aName = name;
    else
        aProblems.append(defaulted.arg(aWho, problem, QStringLiteral("name")));
    problem.clear();
    QString colour;
    if (readText(aObject, kColour, colour, problem) && !colour.isEmpty())
        problem = colourProblem(colour);
    if (problem.isEmpty())
        aColour = colour;
    else
        aProblems.append(defaulted.arg(aWho, problem, QStringLiteral("colour")));
}

void readMain(const QJsonValue& aValue, Setup& aSetup, QStringList& aProblems)
{
    const QString who = QStringLiteral("The main sensor");
    // Only a missing member passes silently; a null here is reported as not an object, unlike a
    // null for the whole value in fromJson.
    if (aValue.isUndefined())
        return;
    if (!aValue.isObject()) {
        aProblems.append(
            QStringLiteral("%1: \"main\" is not an object; it takes the defaults.").arg(who));
        return;
    }
    const QJsonObject main = aValue.toObject();
    // The main sensor is read before the others, so there are no names yet to compare with. A
    // clash is reported against the later entry instead.
    readLooks(main, who, QStringList(), aSetup.mainName, aSetup.mainColour, aProblems);
    QString problem;
    // Serial number and location are dropped together: if only the location is damaged, the serial
    // number already read goes as well, so no half-read identity remains.
    if (!readText(main, kSerialNumber, aSetup.mainSerialNumber, problem) ||
        !readText(main, kLocation, aSetup.mainLocation, problem)) {
        // Learnt again when the main sensor next answers beside the others.
        aSetup.mainSerialNumber.clear();
        aSetup.mainLocation.clear();
        aProblems.append(QStringLiteral("%1: %2; its device is learnt anew.").arg(who, problem));
    }
}

// Starts from the unknown members and sets the known ones over them. Empty texts, absent ids and
// an undefined calibration are left out, which readEntry and readLooks read back as the same
// defaults; key, enabled and port are written even at their defaults.
QJsonObject entryJson(const Entry& aEntry)
{
    QJsonObject object = aEntry.unknown;
    object.insert(kKey, aEntry.key);
    if (!aEntry.name.isEmpty())
        object.insert(kName, aEntry.name);
    if (!aEntry.colour.isEmpty())
        object.insert(kColour, aEntry.colour);
    object.insert(kEnabled, aEntry.enabled);
    object.insert(kPort, aEntry.port);
    if (!aEntry.serialNumber.isEmpty())
        object.insert(kSerialNumber, aEntry.serialNumber);
    if (aEntry.hasIds) {
        object.insert(kVendorId, aEntry.vendorId);
        object.insert(kProductId, aEntry.productId);
    }
    if (!aEntry.location.isEmpty())
        object.insert(kLocation, aEntry.location);
    if (!aEntry.model.isEmpty())
        object.insert(kModel, aEntry.model);
    if (!aEntry.calibration.isUndefined())
        object.insert(kCalibration, aEntry.calibration);
    return object;
}

// aText with the suffix for the aNumber-th try (none for the first), cut so that both fit in
// aLength characters.
QString numbered(const QString& aText, int aNumber, const QString& aSeparator, int aLength)
{
    // The suffix is subtracted from the length before cutting, so the number survives however long
    // the text is: with 40 characters and " 2", at most 38 of the text remain. Spaces left at the
    // cut are removed so that none doubles up before the suffix.
    const QString suffix = aNumber < 2 ? QString() : aSeparator + QString::number(aNumber);
    QString cut = aText.left(aLength - suffix.size());
    while (cut.endsWith(QLatin1Char(' ')))
        cut.chop(1);
    return cut + suffix;
}

} // namespace

Setup fromJson(const QJsonValue& aValue, QStringList& aProblems)
{
    Setup setup;
    // Nothing stored yet is a normal start: an empty Setup and no report.
    if (aValue.isUndefined() || aValue.isNull())
        return setup;
    if (!aValue.isObject()) {
        aProblems.append(QStringLiteral("The sensors are not an object; none is recorded."));
        return setup;
    }
    const QJsonObject object = aValue.toObject();
    readMain(object.value(kMain), setup, aProblems);
    if (object.contains(kApplyToAll)) {
        if (object.value(kApplyToAll).isBool())
            setup.applyToAll = object.value(kApplyToAll).toBool();
        else
            aProblems.append(
                QStringLiteral("\"applyToAll\" is neither true nor false; it is taken as false."));
    }
    const QJsonValue others = object.value(kOthers);
    if (!others.isUndefined() && !others.isArray()) {
        aProblems.append(QStringLiteral("The other sensors are not a list; none is recorded."));
        return setup;
    }
    QStringList keys;
    // Holds the main sensor's name and those of the entries accepted so far. Of two entries with
    // the same name, the first keeps it and the second is left without one, but is still recorded.
    QStringList names;
    if (!setup.mainName.isEmpty())
        names.append(setup.mainName);
    const QJsonArray list = others.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString who = QStringLiteral("Sensor entry %1").arg(i + 1);
        Entry entry;
        QString problem;
        if (!list.at(i).isObject())
            problem = QStringLiteral("it is not an object");
        else
            problem = readEntry(list.at(i).toObject(), entry);
        // The later checks run only while no problem is found, so the first reason is the one
        // reported. A repeated key must be refused because the key is what tells the sensors
        // apart.
        if (problem.isEmpty() && keys.contains(entry.key))
            problem = QStringLiteral("the key \"%1\" is already another sensor's").arg(entry.key);
        // Only accepted entries count towards the limit. Of ten entries with the second damaged,
        // the first and the third to ninth are taken, and the tenth is refused for the limit.
        if (problem.isEmpty() && setup.others.size() == kMaxOthers)
            problem = QStringLiteral("at most %1 other sensors are recorded").arg(kMaxOthers);
        if (!problem.isEmpty()) {
            aProblems.append(QStringLiteral("%1 refused: %2.").arg(who, problem));
            // The raw value is kept, not the partly read Entry. toJson writes it back into the
            // same list, so the next reading checks it again, and an entry refused only for the
            // limit is taken once there is room.
            setup.refused.append(list.at(i));
            continue;
        }
        // Looks are read only after the entry is accepted, so a refused entry neither blocks a
        // name for later ones nor adds a second line to the report.
        readLooks(list.at(i).toObject(), who, names, entry.name, entry.colour, aProblems);
        keys.append(entry.key);
        if (!entry.name.isEmpty())
            names.append(entry.name);
        setup.others.append(entry);
    }
    return setup;
}

// Accepted entries come first, so when read back they claim their keys, names and places under the
// limit before the refused ones are looked at again.
QJsonObject toJson(const Setup& aSetup)
{
    QJsonObject main;
    if (!aSetup.mainName.isEmpty())
        main.insert(kName, aSetup.mainName);
    if (!aSetup.mainColour.isEmpty())
        main.insert(kColour, aSetup.mainColour);
    if (!aSetup.mainSerialNumber.isEmpty())
        main.insert(kSerialNumber, aSetup.mainSerialNumber);
    if (!aSetup.mainLocation.isEmpty())
        main.insert(kLocation, aSetup.mainLocation);
    QJsonArray others;
    for (const Entry& entry : aSetup.others)
        others.append(entryJson(entry));
    for (const QJsonValue& refused : aSetup.refused)
        others.append(refused);
    return QJsonObject{{kMain, main}, {kApplyToAll, aSetup.applyToAll}, {kOthers, others}};
}

// The empty test has to come first, as all_of is true for an empty text. A key of 64 characters
// passes, one of 65 does not.
QString keyProblem(const QString& aKey)
{
    if (aKey.isEmpty())
        return QStringLiteral("the key is empty");
    if (aKey.size() > kMaxKeyLength)
        return QStringLiteral("the key \"%1\" is longer than %2 characters")
            .arg(aKey)
            .arg(kMaxKeyLength);
    if (!std::all_of(aKey.begin(), aKey.end(), isKeyCharacter))
        return QStringLiteral("the key \"%1\" may hold only a-z, 0-9, \"_\" and \"-\"").arg(aKey);
    // Where a key is asked for (the pages, the options file), "main" is the main sensor.
    if (aKey == kMain)
        return QStringLiteral("the key \"main\" is the main sensor's");
    return QString();
}

// Trimming serves only the empty test: length and duplicates are judged on aName as given, so
// callers taking typed text trim it first. The length counts UTF-16 units, so an emoji outside the
// basic plane uses two of the 40.
QString nameProblem(const QString& aName, const QStringList& aOtherNames)
{
    if (aName.trimmed().isEmpty())
        return QStringLiteral("the name is empty");
    if (aName.size() > kMaxNameLength)
        return QStringLiteral("the name \"%1\" is longer than %2 characters")
            .arg(aName)
            .arg(kMaxNameLength);
    for (const QChar c : aName) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the name holds a control character");
    }
    if (aOtherNames.contains(aName, Qt::CaseInsensitive))
        return QStringLiteral("the name \"%1\" is already another sensor's").arg(aName);
    return QString();
}

QString newKey(const QString& aSerialNumber, const QString& aMachineId, const QString& aPort,
               const QStringList& aTaken)
{
    // The id is made of key characters only and begins with "thermowisp_", so never "main".
    const QString id = SensorIdentity::sensorId(aSerialNumber, aMachineId, aPort);
    // Ends because aTaken is finite and each number gives a different key. The first try has no
    // suffix, so a device whose id is free gets the plain id. A taken id of 64 characters is cut
    // to 62 and given "-2".
    for (int number = 1;; ++number) {
        const QString key = numbered(id, number, QStringLiteral("-"), kMaxKeyLength);
        if (!aTaken.contains(key, Qt::CaseSensitive))
            return key;
    }
}

QString defaultName(const QString& aModel, const QString& aSerialNumber, const QString& aPort,
                    const QStringList& aTaken)
{
    const QString model = aModel.trimmed().isEmpty() ? QStringLiteral("Sensor") : aModel.trimmed();
    const QString serial = aSerialNumber.trimmed();
    QString base = model;
    // Only a serial number judged usable goes into the name; otherwise the last part of the port's
    // path does, so "/dev/ttyACM1" adds "(ttyACM1)". With neither, the model stands alone.
    if (SensorIdentity::usableSerialNumber(serial))
        base += QLatin1Char(' ') + serial.right(4);
    else if (!QFileInfo(aPort).fileName().isEmpty())
        base += QStringLiteral(" (") + QFileInfo(aPort).fileName() + QLatin1Char(')');
    // What a device reports must still make a name the user could have typed.
    for (QChar& c : base) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    // Compared without regard to case, as nameProblem does, so a name found here is not refused
    // there as a duplicate.
    for (int number = 1;; ++number) {
        const QString name = numbered(base, number, QStringLiteral(" "), kMaxNameLength);
        if (!aTaken.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

// The order matters: nextColour settles ties by it, so moving a colour changes which one new
// sensors get.
const QStringList& palette()
{
    static const QStringList colours{
        QStringLiteral("#ffd700"), QStringLiteral("#00bfff"), QStringLiteral("#ff6347"),
        QStringLiteral("#32cd32"), QStringLiteral("#ba55d3"), QStringLiteral("#ff8c00"),
        QStringLiteral("#20b2aa"), QStringLiteral("#f08080"), QStringLiteral("#9acd32")};
    return colours;
}

QString nextColour(const QStringList& aUsed)
{
    // The least used colour, the first of them in the palette: past nine the palette repeats.
    QString best;
    int bestCount = 0;
    // Strictly fewer uses are needed to replace the best so far, so the earlier colour wins a tie.
    // With "#FFD700" and "#00bfff" used, the counts run 1, 1, 0 and "#ff6347" is chosen. A used
    // colour outside the palette adds to no count.
    for (const QString& colour : palette()) {
        const int count = static_cast<int>(
            std::count_if(aUsed.begin(), aUsed.end(), [&colour](const QString& aUsedColour) {
                return aUsedColour.compare(colour, Qt::CaseInsensitive) == 0;
            }));
        if (best.isEmpty() || count < bestCount) {
            best = colour;
            bestCount = count;
        }
    }
    return best;
}

QString nameProblemFor(const QString& aKey, const QString& aName, const QString& aMainName,
                       const QVector<Entry>& aOthers)
{
    // The main sensor's name may be cleared: it then takes its default again.
    if (aKey == QLatin1String("main") && aName.trimmed().isEmpty())
        return QString();
    QStringList names;
    if (aKey != QLatin1String("main"))
        names.append(aMainName);
    // The sensor's own entry is left out, so keeping its name or changing only its case is not a
    // clash with itself.
    for (const Entry& other : aOthers)
        if (other.key != aKey)
            names.append(other.name);
    return nameProblem(aName.trimmed(), names);
}

// Key, name and colour are set in aDevice even when the name is then refused, so the caller must
// go by the returned reason before using it. The serial number, port and model have to be filled
// beforehand.
QString makeNew(Entry& aDevice, const QString& aName, const QString& aMachineId,
                const MainLook& aMain, const QVector<Entry>& aOthers)
{
    // Only keys of present entries count as taken. Folders are not looked at, which is what lets a
    // removed sensor have its former key again.
    QStringList keys;
    QStringList names{aMain.name};
    QStringList colours{aMain.colour};
    for (const Entry& other : aOthers) {
        keys.append(other.key);
        names.append(other.name);
        colours.append(other.colour);
    }
    aDevice.key = newKey(aDevice.serialNumber, aMachineId, aDevice.port, keys);
    aDevice.name = aName.trimmed().isEmpty()
                       ? defaultName(aDevice.model, aDevice.serialNumber, aDevice.port, names)
                       : aName.trimmed();
    aDevice.colour = nextColour(colours);
    // Matters mainly for a typed name, which has been trimmed but not yet checked for length,
    // control characters or duplicates.
    return nameProblem(aDevice.name, names);
}

bool fillDefaults(Setup& aSetup, const QString& aMainName, const QString& aMainColour)
{
    QStringList names{aMainName};
    QStringList colours{aMainColour};
    bool filled = false;
    // Each entry's name and colour join the lists before the next entry is handled, so two unnamed
    // sensors of one model do not get the same default. With the main sensor on "#ffd700" and two
    // entries without a colour, they get "#00bfff" and "#ff6347".
    for (Entry& entry : aSetup.others) {
        if (entry.name.isEmpty()) {
            entry.name = defaultName(entry.model, entry.serialNumber, entry.port, names);
            filled = true;
        }
        if (entry.colour.isEmpty()) {
            entry.colour = nextColour(colours);
            filled = true;
        }
        names.append(entry.name);
        colours.append(entry.colour);
    }
    return filled;
}

} // namespace SensorRegistry
