// The folder names that the other sensors' exported files go to: safe on every file system
// whatever the user called a sensor, and one folder per sensor.
#include "statistic/exportfolders.h"

#include <QtTest>

using Sensors = QVector<QPair<QString, QString>>;
// The macro takes one argument, and the comma inside QPair<QString, QString> would split it; the
// alias avoids that.
Q_DECLARE_METATYPE(Sensors)

class TestExportFolders : public QObject
{
    Q_OBJECT

private slots:
    void safeName_data();
    void safeName();
    void folderNames_data();
    void folderNames();
};

void TestExportFolders::safeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");

    QTest::newRow("plain") << "Cellar"
                           << "Cellar";
    QTest::newRow("inner spaces and dots kept") << "Living room v.2"
                                                << "Living room v.2";
    // The slash becomes an underscore and the leading dots are trimmed, so the name cannot lead
    // out of its parent folder.
    QTest::newRow("parent folder") << "../x"
                                   << "_x";
    QTest::newRow("slash") << "a/b"
                           << "a_b";
    // Nine characters give nine underscores: each is replaced by itself, and runs are not merged.
    QTest::newRow("every forbidden character") << "a/\\:*?\"<>|b"
                                               << "a_________b";
    QTest::newRow("control characters") << "a\tb\nc\u0001"
                                        << "a_b_c_";
    QTest::newRow("trimmed spaces and dots") << " . hidden. . "
                                             << "hidden";
    QTest::newRow("empty: the key") << ""
                                    << "thermowisp_a1";
    // Trimming leaves nothing, so this counts as empty and the key from safeName() steps in.
    QTest::newRow("only spaces and dots: the key") << "  . "
                                                   << "thermowisp_a1";
    QTest::newRow("100 characters") << QString(100, 'x') << QString(64, 'x');
    // The 67 characters are cut to 64, which leaves the space last, and it goes too: 63 remain.
    // Trimming only before the cut would miss it.
    QTest::newRow("cut leaves a space at the end") << QString(63, 'x') + " yyy" << QString(63, 'x');
    QTest::newRow("non-ASCII kept") << "Gew\u00e4chshaus"
                                    << "Gew\u00e4chshaus";
}

void TestExportFolders::safeName()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    const QString safe = ExportFolders::safeName(name, "thermowisp_a1");
    QCOMPARE(safe, folder);
    QVERIFY(safe.size() <= 64);
}

void TestExportFolders::folderNames_data()
{
    QTest::addColumn<Sensors>("sensors");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("different names")
        << Sensors{{"k1", "Cellar"}, {"k2", "Attic"}} << QStringList{"Cellar", "Attic"};
    // Names that differ only in case would share a folder on some file systems, so both get their
    // key; Attic clashes with nothing and stays plain.
    QTest::newRow("same but for case")
        << Sensors{{"k1", "Cellar"}, {"k2", "cellar"}, {"k3", "Attic"}}
        << QStringList{"Cellar (k1)", "cellar (k2)", "Attic"};
    // The clash appears only after the forbidden characters are replaced, so the safe names are
    // what must be compared.
    QTest::newRow("same once made safe")
        << Sensors{{"k1", "a/b"}, {"k2", "a:b"}} << QStringList{"a_b (k1)", "a_b (k2)"};
    // The empty name falls back to its key k1, which is the second sensor's name.
    QTest::newRow("a name like another's key")
        << Sensors{{"k1", ""}, {"k2", "k1"}} << QStringList{"k1 (k1)", "k1 (k2)"};
    // A and a clash, and the first becomes "A (k1)". The third sensor is called just that, so it
    // needs its key as well.
    QTest::newRow("a name like a made one") << Sensors{{"k1", "A"}, {"k2", "a"}, {"k3", "A (k1)"}}
                                            << QStringList{"A (k1)", "a (k2)", "A (k1) (k3)"};
    QTest::newRow("none") << Sensors() << QStringList();
}

void TestExportFolders::folderNames()
{
    QFETCH(Sensors, sensors);
    QFETCH(QStringList, folders);
    const QStringList names = ExportFolders::folderNames(sensors);
    // The folders come in the order of the sensors, one for each.
    QCOMPARE(names, folders);
    QStringList lower;
    for (const QString& name : names)
        lower.append(name.toLower());
    // Duplicates are dropped from the lower-case copies, so the sizes match only if no two folders
    // are equal apart from case.
    lower.removeDuplicates();
    QCOMPARE(lower.size(), names.size());
}

// Plain string functions need no application object, so none is made.
QTEST_APPLESS_MAIN(TestExportFolders)
#include "tst_exportfolders.moc"
