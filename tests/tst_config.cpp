// The configuration store against real files in a temporary application directory: the exact
// bytes written, what load accepts, the messages and the signals that carry them, and saves that
// fail without harming the previous file.
#include "common/appdirectory.h"
#include "config/cconfig.h"
#include "filebytes.h"

#include "spytexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

// The default file name, used by path() and prepare(), so a test that leaves the store's filename
// alone finds its file there.
const QString kFile = QStringLiteral("config.conf");
// 50 * 1024 * 1024 bytes, which is exactly 800 read steps of 64 KiB. The readLimit rows expect a
// brace at index 52428799 to be read and one at index 52428800 to be left out.
constexpr int kReadLimit = 52428800;

// The members stand in sorted order although the "first run" row sets portName first. The text is
// both the expected output of a save and an input for load, so a change of format has to keep both
// working.
const QByteArray kFirstRunFile = "{\n"
                                 "    \"lastExportPath\": \"\",\n"
                                 "    \"portDesc\": \"\",\n"
                                 "    \"portName\": \"\"\n"
                                 "}\n";

// How the configuration path looks before a call.
enum class Entry
{
    None,
    File,
    Directory
};

// Each fault stops save() at a different stage: a directory or a read-only folder gives the open
// error, while the size limit and the mount point give the write error. The last three depend on
// the platform and are skipped where it cannot produce them.
enum class SaveFault
{
    DirectoryAtPath,
    ReadOnlyDirectory,
    FileSizeLimit,
    RenameOntoMountPoint
};

// Both signals of one store, as lists of their texts.
struct Spies
{
    // A spy records from its construction on, so tests create this after the calls whose signals
    // should not count. Declared after the store, it is also destroyed before it.
    explicit Spies(CConfig& aConfig)
        : messages(&aConfig, &CConfig::message), errors(&aConfig, &CConfig::errorMessage)
    {}

    QStringList messageTexts() const { return texts(messages); }
    QStringList errorTexts() const { return texts(errors); }

    QSignalSpy messages;
    QSignalSpy errors;
};

// Blanks are JSON whitespace, so the padding moves the tail without changing what the text means.
// The first byte of the tail lands at index aSize: padded("{}", 5, "x") gives "{}", three blanks
// and "x". aSize must not be less than the length of the head.
QByteArray padded(const QByteArray& aHead, int aSize, const QByteArray& aTail)
{
    return aHead + QByteArray(aSize - aHead.size(), ' ') + aTail;
}

#ifdef Q_OS_LINUX
// Mounts a path onto itself, optionally read-only, for as long as the object lives. A file that
// is a mount point cannot be replaced by a rename, even by root.
class BindMount
{
public:
    // The encoded path is kept as a member because the destructor needs the same bytes to unmount.
    BindMount(const QString& aPath, bool aReadOnly) : m_path(QFile::encodeName(aPath))
    {
        // Linux ignores the read-only flag on the call that creates a bind mount, so a second call
        // has to remount it read-only.
        m_mounted = ::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0;
        // If the remount fails, m_ok is false but m_mounted stays true, so the destructor still
        // removes the first mount.
        m_ok = m_mounted && (!aReadOnly || ::mount(nullptr, m_path.constData(), nullptr,
                                                   MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
    }
    ~BindMount()
    {
        // The lazy detach takes the mount out of the tree even if something still uses it. It has
        // to happen before cleanup(), which could not empty a folder that is still read-only.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool ok() const { return m_ok; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_ok = false;
};
#endif

#ifdef Q_OS_UNIX
// Limits the size of files this process may write, which stops root as well. Writing past the
// limit raises SIGXFSZ, which is ignored meanwhile so that the write fails instead.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t aBytes)
    {
        // The signal is ignored before the limit is lowered, because its default action would end
        // the whole test process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = aBytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse order: the old limit returns first, so the signal is still
    // ignored for as long as the low limit holds.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // The limit and the handler belong to the whole process, so a copy would restore them too
    // early.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

// Runs aWork in a child process that has given up root, and returns the text it reported.
QByteArray runUnprivileged(const std::function<QByteArray()>& aWork)
{
    // Used as both the user id and the group id of the child.
    constexpr uid_t kNobody = 65534;
    // fds[0] is the end the parent reads from and fds[1] the end the child writes to. Each process
    // closes the end it does not use.
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    // If fork fails, pid is -1 and the parent's path runs: with the write end closed there is no
    // writer left, so the read loop ends at once and "fork failed" is returned.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // This text stays in place if any of the three calls below is refused, and aWork is then
        // not run.
        QByteArray out = "setuid failed";
        // The groups have to go before the user id, since a process that is no longer root may not
        // change them.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            out = aWork();
        // The child leaves through _exit, which runs no exit handlers and none of the destructors
        // inherited from the parent. Otherwise it could delete the temporary directory that the
        // parent is still using.
        const ssize_t written = ::write(fds[1], out.constData(), size_t(out.size()));
        ::_exit(written == out.size() ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its own write end above. With that end open, read would wait forever
    // instead of reporting the end of the data.
    QByteArray out;
    char buffer[256];
    ssize_t count;
    // A report may arrive in several pieces. The loop ends at 0, when the child has gone, or at -1
    // on an error.
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, int(count));
    ::close(fds[0]);
    // The child is waited for only after the pipe is drained, so a child blocked on a full pipe
    // cannot hold up both processes.
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return pid > 0 ? out : QByteArray("fork failed");
}
#endif

} // namespace

// Needed for addColumn and QFETCH to carry these enums. The macro has to stand at global scope,
// hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(SaveFault)

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionReadsAndDestructionWritesNothing();
    void filename_data();
    void filename();
    void newFilenameAppliesToNextCall();
    void exists_data();
    void exists();
    void savedBytes_data();
    void savedBytes();
    void foreignMembersWrittenBack();
    void nonStringMember_data();
    void nonStringMember();
    void load_data();
    void load();
    void loadReplacesWholeObject();
    void readLimit_data();
    void readLimit();
    void setThenLoad_data();
    void setThenLoad();
    void saveFailure_data();
    void saveFailure();
    void fallbackWritesInPlace_data();
    void fallbackWritesInPlace();

private:
    QString path(const QString& aName = kFile) const { return m_dir->filePath(aName); }
    void prepare(Entry aEntry, const QByteArray& aContent = QByteArray());

    // Replaced by init() before every test function and data row, so no row sees files of another.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Stays false outside Linux and where the process may not create a mount namespace.
    // saveFailure then skips its mount rows.
    bool m_canMount = false;
};

// Runs once, before the first test. A new namespace still passes mount events on through shared
// mounts, so the whole tree is also made private. If either call fails, as it does without the
// needed privileges, m_canMount is false.
void TestConfig::initTestCase()
{
#ifdef Q_OS_LINUX
    // Mounts made by the tests stay inside this process and vanish with it.
    m_canMount = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#endif
}

void TestConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Has to come before a test creates or uses a store, so that its files go to the temporary
    // directory instead of the real application directory.
    AppDirectory::setOverride(m_dir->path());
}

void TestConfig::cleanup()
{
    // The override is taken back before the directory it names is deleted.
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

// aContent matters only for Entry::File. Entry::None leaves the fresh directory empty.
void TestConfig::prepare(Entry aEntry, const QByteArray& aContent)
{
    if (aEntry == Entry::File)
        QVERIFY(writeBytes(path(), aContent));
    else if (aEntry == Entry::Directory)
        QVERIFY(QDir(m_dir->path()).mkdir(kFile));
}

// The file holds COM1, yet a new store returns an empty value, so the constructor has not loaded
// it. The file is then removed and a value set, so a destructor that saved would leave a file
// behind in the empty directory.
void TestConfig::constructionReadsAndDestructionWritesNothing()
{
    QVERIFY(writeBytes(path(), R"({"portName": "COM1"})"));
    {
        CConfig config;
        QCOMPARE(config.filename(), kFile);
        // QString compares null and empty as equal, so this accepts either.
        QCOMPARE(config.getStringData("portName"), QString());
        QVERIFY(QFile::remove(path()));
        QVERIFY(config.setStringData("portName", "COM2"));
    }
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestConfig::filename_data()
{
    QTest::addColumn<bool>("assign");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");

    QTest::newRow("default") << false << "config.conf"
                             << "config.conf";
    QTest::newRow("window's name") << true << "Thermowisp_Desktop.conf"
                                   << "Thermowisp_Desktop.conf";
    // The store still reports the empty name, but the file on disk gets the default one.
    QTest::newRow("empty name") << true << ""
                                << "config.conf";
}

void TestConfig::filename()
{
    QFETCH(bool, assign);
    QFETCH(QString, name);
    QFETCH(QString, file);

    CConfig config;
    Spies spies(config);
    // Goes through the Qt property system, so the property and the plain getter are both checked.
    if (assign)
        QVERIFY(config.setProperty("filename", name));
    QCOMPARE(config.filename(), name);
    QCOMPARE(config.property("filename").toString(), name);
    QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty());

    QVERIFY(!config.exists());
    QVERIFY(config.save());
    // Listing the directory shows the real name of the file and that save() left no second one.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{file});
    QVERIFY(config.exists());
    QVERIFY(config.load());
    // Saving and loading do not put the default name in place of an empty one.
    QCOMPARE(config.filename(), name);
}

// The path is worked out at each call. After a.conf is saved, switching to b.conf makes exists()
// and load() fail, and switching back finds a.conf again.
void TestConfig::newFilenameAppliesToNextCall()
{
    CConfig config;
    config.setFilename("a.conf");
    QVERIFY(config.setStringData("portName", "COM1"));
    QVERIFY(config.save());
    config.setFilename("b.conf");
    QVERIFY(!config.exists());
    Spies spies(config);
    QVERIFY(!config.load());
    QCOMPARE(spies.messageTexts(), QStringList{"Config file not exist."});
    config.setFilename("a.conf");
    QVERIFY(config.exists());
}

void TestConfig::exists_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("exists");

    QTest::newRow("nothing") << Entry::None << false;
    QTest::newRow("file") << Entry::File << true;
    // exists() only tells that something has this path. load() on the same directory fails with an
    // open error.
    QTest::newRow("directory") << Entry::Directory << true;
}

void TestConfig::exists()
{
    QFETCH(Entry, entry);
    QFETCH(bool, exists);
    prepare(entry, "{}");
    CConfig config;
    Spies spies(config);
    QCOMPARE(config.exists(), exists);
    QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty());
}

void TestConfig::savedBytes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("bytes");

    // Even without members the braces stand on separate lines and a line end follows.
    QTest::newRow("empty object") << QStringList() << QStringList() << QByteArray("{\n}\n");
    QTest::newRow("first run") << QStringList{"portName", "portDesc", "lastExportPath"}
                               << QStringList{"", "", ""} << kFirstRunFile;
    // Upper case sorts before the underscore and that before lower case: B is 0x42, _ is 0x5F, a
    // is 0x61.
    QTest::newRow("keys in character code order")
        << QStringList{"b", "a", "_", "B"} << QStringList{"1", "2", "3", "4"}
        << QByteArray(
               "{\n    \"B\": \"4\",\n    \"_\": \"3\",\n    \"a\": \"2\",\n    \"b\": \"1\"\n}\n");
    QTest::newRow("value replaced")
        << QStringList{"portName", "portName"} << QStringList{"COM1", "ttyACM0"}
        << QByteArray("{\n    \"portName\": \"ttyACM0\"\n}\n");
    QTest::newRow("quotation mark and backslash")
        << QStringList{"lastExportPath"} << QStringList{R"(C:\Data\"new")"} << QByteArray(R"({
    "lastExportPath": "C:\\Data\\\"new\""
}
)");
    QTest::newRow("control characters")
        << QStringList{"portDesc"} << QStringList{QString::fromLatin1("a\nb\tc\rd\be\ff\x01g\x1f")}
        << QByteArray(R"({
    "portDesc": "a\nb\tc\rd\be\ff\u0001g\u001f"
}
)");
    // The last character lies outside the 16-bit range: it takes two units in a QString and has to
    // come out as one sequence of four bytes, not as two escapes.
    QTest::newRow("non-ASCII as UTF-8")
        << QStringList{QString::fromUtf8("d\xc3\xa9j\xc3\xa0")}
        << QStringList{QString::fromUtf8("/home/j\xc3\xb6rg/\xe2\x82\xac/\xf0\x9f\x98\x80")}
        << QByteArray("{\n    \"d\xc3\xa9j\xc3\xa0\": "
                      "\"/home/j\xc3\xb6rg/\xe2\x82\xac/\xf0\x9f\x98\x80\"\n}\n");
}

void TestConfig::savedBytes()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, bytes);

    CConfig config;
    Spies spies(config);
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(config.setStringData(names.at(i), values.at(i)));
    QVERIFY(config.save());
    QCOMPARE(readBytes(path()), bytes);
    QCOMPARE(spies.messageTexts(), QStringList{"Config file saved."});
    QCOMPARE(spies.errorTexts(), QStringList());

    // What was written reads back to the same values.
    CConfig reader;
    QVERIFY(reader.load());
    // Compared with the first store and not with the list of values, because the "value replaced"
    // row names portName twice and only ttyACM0 survives.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(reader.getStringData(names.at(i)), config.getStringData(names.at(i)));
}

// Members the program does not know must survive a load and a save with their types and values.
// Keys are sorted inside nested objects too, array order is kept, and the whole number 1 is
// written without a fraction.
void TestConfig::foreignMembersWrittenBack()
{
    prepare(Entry::File,
            R"({"zeta":1,"portName":"COM1","alpha":{"b":[1,2],"a":null},"flag":true,"ratio":1.5})");
    CConfig config;
    QVERIFY(config.load());
    QVERIFY(config.setStringData("portName", "COM2"));
    QVERIFY(config.setStringData("lastExportPath", "/tmp"));
    QVERIFY(config.save());
    QCOMPARE(readBytes(path()), QByteArray(R"({
    "alpha": {
        "a": null,
        "b": [
            1,
            2
        ]
    },
    "flag": true,
    "lastExportPath": "/tmp",
    "portName": "COM2",
    "ratio": 1.5,
    "zeta": 1
}
)"));
}

// Elements of a nested value are indented by eight blanks and its closing bracket by four, because
// it sits one level inside the object.
void TestConfig::nonStringMember_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("number") << QByteArray("5") << QByteArray("5");
    QTest::newRow("fraction") << QByteArray("1.5") << QByteArray("1.5");
    QTest::newRow("boolean") << QByteArray("false") << QByteArray("false");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
    QTest::newRow("array") << QByteArray(R"(["COM1"])") << QByteArray("[\n        \"COM1\"\n    ]");
    QTest::newRow("object") << QByteArray(R"({"name":"COM1"})")
                            << QByteArray("{\n        \"name\": \"COM1\"\n    }");
}

void TestConfig::nonStringMember()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, written);

    prepare(Entry::File, "{\"portName\": " + value + "}");
    CConfig config;
    Spies spies(config);
    QVERIFY(config.load());
    QCOMPARE(config.getStringData("portName"), QString());
    // The setter refuses to replace a member of another type with a string. The value stays as
    // loaded, and the save below writes it back.
    QVERIFY(!config.setStringData("portName", "x"));
    QCOMPARE(config.getStringData("portName"), QString());
    QVERIFY(config.save());
    QCOMPARE(readBytes(path()), "{\n    \"portName\": " + written + "\n}\n");
    // The refused set emits nothing: only the load and the save are reported.
    QCOMPARE(spies.messageTexts(), (QStringList{"Config file loaded.", "Config file saved."}));
    QCOMPARE(spies.errorTexts(), QStringList());
}

// "before" is the value the test sets in memory ahead of the load. Rows that expect it show that a
// failed load leaves the store unchanged.
void TestConfig::load_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("portName");

    const QStringList none;
    const QStringList loaded{"Config file loaded."};
    const QStringList invalid{"Invalid config file."};

    // A missing file is reported through the message signal, while the other failures use the
    // error signal.
    QTest::newRow("no file") << Entry::None << QByteArray() << false
                             << QStringList{"Config file not exist."} << none << "before";
    QTest::newRow("directory at the path") << Entry::Directory << QByteArray() << false << none
                                           << QStringList{"Config file open fail."} << "before";
    QTest::newRow("empty file") << Entry::File << QByteArray("") << false << none << invalid
                                << "before";
    QTest::newRow("blank file") << Entry::File << QByteArray(" \n") << false << none << invalid
                                << "before";
    QTest::newRow("not JSON") << Entry::File << QByteArray("portName=COM1\n") << false << none
                              << invalid << "before";
    QTest::newRow("cut off") << Entry::File << QByteArray("{\n    \"portName\": \"CO") << false
                             << none << invalid << "before";
    QTest::newRow("text after the object")
        << Entry::File << QByteArray("{} {}") << false << none << invalid << "before";
    QTest::newRow("object") << Entry::File << QByteArray(R"({"portName": "COM1"})") << true
                            << loaded << none << "COM1";
    QTest::newRow("line ends of another platform")
        << Entry::File << QByteArray("{\r\n    \"portName\": \"COM1\"\r\n}\r\n") << true << loaded
        << none << "COM1";
    QTest::newRow("first-run file") << Entry::File << kFirstRunFile << true << loaded << none << "";
    QTest::newRow("empty object") << Entry::File << QByteArray("{}") << true << loaded << none
                                  << "";
    // Valid JSON that is not an object loads successfully but leaves no members, so the earlier
    // value is gone as well.
    QTest::newRow("array") << Entry::File << QByteArray(R"(["portName", "COM1"])") << true << loaded
                           << none << "";
    QTest::newRow("array of an object")
        << Entry::File << QByteArray(R"([{"portName": "COM1"}])") << true << loaded << none << "";
}

void TestConfig::load()
{
    QFETCH(Entry, entry);
    QFETCH(QByteArray, content);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, errors);
    QFETCH(QString, portName);

    prepare(entry, content);
    CConfig config;
    QVERIFY(config.setStringData("portName", "before"));
    Spies spies(config);
    QCOMPARE(config.load(), result);
    QCOMPARE(spies.messageTexts(), messages);
    QCOMPARE(spies.errorTexts(), errors);
    QCOMPARE(config.getStringData("portName"), portName);
}

// A load replaces what is in memory and does not merge: lastExportPath, set earlier, is empty
// afterwards, and the save confirms that the member itself is gone.
void TestConfig::loadReplacesWholeObject()
{
    prepare(Entry::File, R"({"portName": "COM1"})");
    CConfig config;
    QVERIFY(config.setStringData("lastExportPath", "/home"));
    QVERIFY(config.load());
    QCOMPARE(config.getStringData("lastExportPath"), QString());
    QVERIFY(config.save());
    QCOMPARE(readBytes(path()), QByteArray("{\n    \"portName\": \"COM1\"\n}\n"));
}

void TestConfig::readLimit_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("portName");

    // The head is padded with blanks up to size; the tail follows beyond it.
    const QByteArray object = R"({"portName": "COM7"})";
    const QByteArray open = R"({"portName": "COM7")";
    QTest::newRow("object padded to the limit")
        << object << kReadLimit << QByteArray() << true << "COM7";
    // This text would make the document invalid if it were read, so the successful load proves
    // that reading stops at the limit.
    QTest::newRow("text beyond the limit is not read")
        << object << kReadLimit << QByteArray("not JSON") << true << "COM7";
    // The brace is at index 52428800, one past the last byte read, so the parser sees an unclosed
    // object.
    QTest::newRow("object closed beyond the limit")
        << open << kReadLimit << QByteArray("}") << false << "before";
    // The file is read in steps of 64 KiB rather than in one read of the whole limit.
    constexpr int step = 64 * 1024;
    // The brace is at index 65535, the last byte of the first step.
    QTest::newRow("object ends with the first read step")
        << open << step - 1 << QByteArray("}") << true << "COM7";
    // One byte later it is the first byte of the second step, so a reader that stopped after one
    // step would fail here.
    QTest::newRow("object closed in the second read step")
        << open << step << QByteArray("}") << true << "COM7";
    // Index 3 * 65536 + 17 = 196625 lies in the fourth step, away from its edges.
    QTest::newRow("object closed in a later read step")
        << open << 3 * step + 17 << QByteArray("}") << true << "COM7";
    QTest::newRow("object closed in the last read step")
        << open << kReadLimit - 1 << QByteArray("}") << true << "COM7";
}

void TestConfig::readLimit()
{
    QFETCH(QByteArray, head);
    QFETCH(int, size);
    QFETCH(QByteArray, tail);
    QFETCH(bool, result);
    QFETCH(QString, portName);

    prepare(Entry::File, padded(head, size, tail));
    CConfig config;
    QVERIFY(config.setStringData("portName", "before"));
    QCOMPARE(config.load(), result);
    QCOMPARE(config.getStringData("portName"), portName);
}

// Shows which value wins when the file holds COM1 and memory holds COM9.
void TestConfig::setThenLoad_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("saveFirst");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("portName");

    const QByteArray file = R"({"portName": "COM1"})";
    QTest::newRow("saved, then loaded") << Entry::File << file << true << true << "COM9";
    QTest::newRow("loaded without save") << Entry::File << file << false << true << "COM1";
    QTest::newRow("failed load keeps the value")
        << Entry::File << QByteArray("{") << false << false << "COM9";
    QTest::newRow("missing file keeps the value")
        << Entry::None << QByteArray() << false << false << "COM9";
}

void TestConfig::setThenLoad()
{
    QFETCH(Entry, entry);
    QFETCH(QByteArray, content);
    QFETCH(bool, saveFirst);
    QFETCH(bool, result);
    QFETCH(QString, portName);

    prepare(entry, content);
    CConfig config;
    QVERIFY(config.setStringData("portName", "COM9"));
    // Replaces the prepared COM1 on disk with COM9, so the load that follows returns COM9.
    if (saveFirst)
        QVERIFY(config.save());
    QCOMPARE(config.load(), result);
    QCOMPARE(config.getStringData("portName"), portName);
}

void TestConfig::saveFailure_data()
{
    QTest::addColumn<SaveFault>("fault");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<QString>("error");

    const QString openFail = "Config file open fail.";
    const QString writeFail = "Config file write fail.";
    QTest::newRow("directory at the path")
        << SaveFault::DirectoryAtPath << Entry::Directory << 4 << openFail;
    QTest::newRow("read-only directory")
        << SaveFault::ReadOnlyDirectory << Entry::None << 4 << openFail;
    QTest::newRow("read-only directory, file present")
        << SaveFault::ReadOnlyDirectory << Entry::File << 4 << openFail;
    // A small file is written when its buffer is flushed, a large one right away.
    QTest::newRow("file size limit, small file")
        << SaveFault::FileSizeLimit << Entry::File << 4 << writeFail;
    // 100000 characters are far more than the limit of 8 bytes.
    QTest::newRow("file size limit, large file")
        << SaveFault::FileSizeLimit << Entry::File << 100000 << writeFail;
    // The new content can be written to a temporary file, and only the final rename onto the old
    // file is refused.
    QTest::newRow("file is a mount point")
        << SaveFault::RenameOntoMountPoint << Entry::File << 4 << writeFail;
}

void TestConfig::saveFailure()
{
    QFETCH(SaveFault, fault);
    QFETCH(Entry, entry);
    QFETCH(int, valueLength);
    QFETCH(QString, error);

    // Has no indentation, unlike anything save() writes, so even a rewrite with the same value
    // would show in the final comparison.
    const QByteArray old = R"({"portName":"old"})";
    prepare(entry, old);
    const QString value(valueLength, QLatin1Char('x'));
    CConfig config;
    QVERIFY(config.setStringData("portName", value));
    Spies spies(config);
    // Starts as true so that a branch which forgot to call save() would fail the check below.
    bool result = true;
    switch (fault) {
    case SaveFault::DirectoryAtPath:
        result = config.save();
        break;
    case SaveFault::ReadOnlyDirectory:
    case SaveFault::RenameOntoMountPoint: {
#ifdef Q_OS_LINUX
        if (!m_canMount)
            QSKIP("mounting is not permitted here");
        // The read-only fault mounts the whole directory. The rename fault mounts just the file
        // and leaves it writable, so that only the rename fails.
        const bool wholeDirectory = fault == SaveFault::ReadOnlyDirectory;
        // The mount lasts to the end of this block, so the directory is back to normal when the
        // checks below inspect it.
        BindMount mount(wholeDirectory ? m_dir->path() : path(), wholeDirectory);
        QVERIFY(mount.ok());
        result = config.save();
#else
        QSKIP("needs Linux mounts");
#endif
        break;
    }
    case SaveFault::FileSizeLimit: {
#ifdef Q_OS_UNIX
        // Eight bytes are fewer than any of these rows would write. The limit ends with the block,
        // before the test framework writes its own results.
        FileSizeLimit limit(8);
        QVERIFY(limit.ok());
        result = config.save();
#else
        QSKIP("needs a POSIX file size limit");
#endif
        break;
    }
    }

    QVERIFY(!result);
    QCOMPARE(spies.errorTexts(), QStringList{error});
    QCOMPARE(spies.messageTexts(), QStringList());
    // A failed save does not touch the value in memory, so the caller can try again.
    QCOMPARE(config.getStringData("portName"), value);
    // The previous file, or the lack of one, is as it was, and no temporary file is left.
    const QStringList files = entry == Entry::File ? QStringList{kFile} : QStringList();
    // Hidden files are included because a leftover temporary file might be one. A directory at the
    // path does not appear in this list, so it is checked separately below.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), files);
    if (entry == Entry::File)
        QCOMPARE(readBytes(path()), old);
    QCOMPARE(QFileInfo(path()).isDir(), entry == Entry::Directory);
}

// The report has three lines: the result of save(), its messages and its errors. An empty line
// means that no signal of that kind came.
void TestConfig::fallbackWritesInPlace_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("writable file") << true << QByteArray("true\nConfig file saved.\n")
                                   << QByteArray("{\n    \"portName\": \"COM2\"\n}\n");
    // Without a file there is nothing to overwrite, and the folder does not allow a new one, so
    // save() fails at opening.
    QTest::newRow("no file") << false << QByteArray("false\n\nConfig file open fail.")
                             << QByteArray("<unreadable>");
}

// An application directory that the user may not write to, holding a file that the user may
// write: the file is overwritten in place, since no temporary file can be made next to it.
void TestConfig::fallbackWritesInPlace()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, bytes);

    // The child runs as another user, so the file needs read and write permission for others.
    if (hasFile) {
        prepare(Entry::File, R"({"portName": "COM1"})");
        QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadOther | QFile::WriteOther));
    }
    // Others may list and enter the folder but not create files in it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther));
    const QString directory = m_dir->path();
    // The fork copies the process, so the child inherits the directory override set by init().
    const QByteArray childReport = runUnprivileged([directory] {
        const QByteArray native = QFile::encodeName(directory);
        // access() checks the real user id, so it has to run here, after root has been given up.
        if (::access(native.constData(), X_OK) != 0)
            return QByteArray("directory unreachable");
        // In a writable folder a temporary file could be made, and the fallback would not be
        // exercised.
        if (::access(native.constData(), W_OK) == 0)
            return QByteArray("directory writable");
        CConfig config;
        Spies spies(config);
        config.setStringData("portName", "COM2");
        const bool result = config.save();
        // The outcome goes back as text because a failed check inside the child would not reach
        // the parent's test results.
        return QByteArray(result ? "true" : "false") + '\n' +
               spies.messageTexts().join('|').toUtf8() + '\n' +
               spies.errorTexts().join('|').toUtf8();
    });
    // Expected when the tests do not run as root. Other trouble, such as "pipe failed" or
    // "directory writable", is not skipped and fails the comparison below.
    if (childReport == "setuid failed")
        QSKIP("cannot give up root here");
    if (childReport == "directory unreachable")
        QSKIP("the temporary folder is closed to other users");
    QCOMPARE(childReport, report);
    QCOMPARE(readBytes(path()), bytes);
#else
    QSKIP("needs POSIX users");
#endif
}

// Starts the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
