/*
 * Turns the loosely typed settings into checked options and fetches the password from a file.
 * read() always returns a filled object: missing values get defaults, and the first thing that
 * rules the options out is put into problem, which the caller has to look at before using the
 * rest. The password file is not touched by read(); readPasswordFile() opens it when asked and
 * reports its own problem.
 */
#include "publish/publishoptions.h"

#include "common/qmlvalue.h"
#include "options/brokerport.h"
#include "publish/mqttpayloads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

namespace {

// A path of the options, as in a shell: "~/" is the home folder.
QString pathSetting(const QVariant& aValue)
{
    // mid(1) drops just the "~" and keeps the slash: "~/ca.pem" becomes the home path plus
    // "/ca.pem". A lone "~" or "~name/" is left as it is.
    const QString path = aValue.toString().trimmed();
    return path.startsWith(QLatin1String("~/")) ? QDir::homePath() + path.mid(1) : path;
}

} // namespace

// Compares all fields, problem included; a field added to the struct has to be added here too, or
// a change in it goes unnoticed.
bool PublishOptions::operator==(const PublishOptions& aOther) const
{
    return enabled == aOther.enabled && host == aOther.host && port == aOther.port &&
           tls == aOther.tls && caFile == aOther.caFile && username == aOther.username &&
           passwordFile == aOther.passwordFile && topicPrefix == aOther.topicPrefix &&
           discoveryPrefix == aOther.discoveryPrefix && problem == aOther.problem;
}

PublishOptions PublishOptions::read(const QVariant& aSettings)
{
    // A value that is no map gives an empty one, and so disabled options with the defaults.
    const QVariantMap map = plainVariant(aSettings).toMap();
    PublishOptions options;
    options.enabled = map.value(QStringLiteral("enabled")).toBool();
    options.host = map.value(QStringLiteral("host")).toString().trimmed();
    options.tls = map.value(QStringLiteral("tls")).toBool();
    const QVariant port = map.value(QStringLiteral("port"));
    // The default port depends on TLS, so tls has to be read first: 8883 with it, 1883 without.
    // Text that is no number becomes 0 here, which is why the check below judges the raw value
    // instead.
    options.port = port.isNull() ? (options.tls ? 8883 : 1883) : port.toInt();
    options.caFile = pathSetting(map.value(QStringLiteral("caFile")));
    options.username = map.value(QStringLiteral("username")).toString();
    options.passwordFile = pathSetting(map.value(QStringLiteral("passwordFile")));
    const QString prefix = map.value(QStringLiteral("topicPrefix")).toString().trimmed();
    // An empty or blank prefix leaves the default from the struct in place.
    if (!prefix.isEmpty())
        options.topicPrefix = prefix;
    const QString discovery = map.value(QStringLiteral("discoveryPrefix")).toString().trimmed();
    if (!discovery.isEmpty())
        options.discoveryPrefix = discovery;
    // A port edited by hand into something else is no reason to try another one.
    const QString portProblem = BrokerPort::problem(QJsonValue::fromVariant(port));
    // A prefix with a wildcard would publish nowhere or everywhere: never used.
    if (!portProblem.isEmpty())
        options.problem =
            QStringLiteral("the broker port \"%1\" %2").arg(port.toString(), portProblem);
    else if (!MqttPayloads::prefixProblem(options.topicPrefix).isEmpty())
        options.problem =
            QStringLiteral("the topic prefix \"%1\" %2")
                .arg(options.topicPrefix, MqttPayloads::prefixProblem(options.topicPrefix));
    else if (!MqttPayloads::prefixProblem(options.discoveryPrefix).isEmpty())
        options.problem =
            QStringLiteral("the discovery prefix \"%1\" %2")
                .arg(options.discoveryPrefix, MqttPayloads::prefixProblem(options.discoveryPrefix));
    return options;
}

// On false aProblem holds the reason and aPassword is left unchanged.
bool PublishOptions::readPasswordFile(const QString& aPath, QString& aPassword, QString& aProblem)
{
    const QFileInfo info(aPath);
    if (!info.isFile()) {
        aProblem = QStringLiteral("the password file %1 is not there").arg(aPath);
        return false;
    }
    // A password that others can read is no secret: refused rather than used.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
    // One of these bits is enough: mode 0600 passes, 0640 is refused for its group read bit.
    if (info.permissions() & others) {
        aProblem = QStringLiteral("the password file %1 may be read or changed by others than "
                                  "its owner (chmod 600 it)")
                       .arg(aPath);
        return false;
    }
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        aProblem = QStringLiteral("the password file %1 cannot be read (%2)")
                       .arg(aPath, file.errorString());
        return false;
    }
    // At most 4096 bytes are taken from the file.
    QByteArray bytes = file.read(4096);
    // The line end an editor adds is not part of the password.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    // Tested after the "\n", as it stands before it: "secret\r\n" loses both. Just one line end
    // goes, and other blanks count as part of the password.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    aPassword = QString::fromUtf8(bytes);
    return true;
}

QString PublishOptions::address() const
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}
