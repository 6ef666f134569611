#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The application's settings: named values held as a JSON object and stored as an indented
// JSON file in the application directory. The file is touched only by load() and save().
class CConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename WRITE setFilename)

public:
    explicit CConfig(QObject* aParent = nullptr);

    QString filename() const { return m_filename; }
    void setFilename(const QString& aFilename) { m_filename = aFilename; }

signals:
    void message(QString aMessage);
    void errorMessage(QString aMessage);

public:
    Q_INVOKABLE bool exists();
    Q_INVOKABLE bool load();
    Q_INVOKABLE bool save();
    Q_INVOKABLE bool setStringData(QString aName, QString aValue);
    Q_INVOKABLE QString getStringData(QString aName);

private:
    QString filePath() const;
    bool readFile(const QString& aPath, QByteArray& aBytes);
    bool writeFile(const QString& aPath, const QByteArray& aBytes);

    QString m_filename;
    QJsonObject m_settings;
};
