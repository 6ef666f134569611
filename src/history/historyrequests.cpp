/*
 * Passes history queries from the calling thread to a reader object on a second thread and hands
 * its answers back by signal. Reads and forget calls are posted to the reader's event loop, so
 * they run there one after another in the order they were made. The atomic m_latest is shared with
 * the reader: it holds the newest request's number, or -1 after stop(), and an answer with another
 * number goes no further. readNow() uses none of this and queries the caller's own connection.
 */
#include "history/historyrequests.h"

#include "history/historyreader.h"
#include "sqlite/busytimeoutscope.h"
#include "sqlite/databaseerror.h"

#include <QThread>

#include <algorithm>
#include <utility>

HistoryRequests::HistoryRequests(std::shared_ptr<Sqlite::CommitLog> aOwnCommits, QObject* aParent)
    : QObject(aParent), m_latest(std::make_shared<std::atomic<int>>(0)),
      m_ownCommits(std::move(aOwnCommits))
{}

HistoryRequests::~HistoryRequests()
{
    stop();
}

void HistoryRequests::stop()
{
    // Without a request there is no thread to end. The destructor may come here after an earlier
    // stop(): quit() and wait() return at once on a finished thread.
    if (!m_thread)
        return;
    // A read under way stops at its next key range.
    m_latest->store(-1);
    m_thread->quit();
    m_thread->wait();
    // Gone with its thread.
    m_reader = nullptr;
}

int HistoryRequests::request(const QString& aDatabasePath, const QByteArray& aTable, qint64 aFrom,
                             qint64 aTo, int aMaxPoints)
{
    start(aDatabasePath);
    const int request = std::max(0, m_latest->load()) + 1;
    // Stored before the read is posted, so that the read finds its own number as the newest.
    m_latest->store(request);
    // A local copy, because naming m_reader in the lambda would capture this and read the member
    // on the other thread.
    HistoryReader* reader = m_reader;
    QMetaObject::invokeMethod(
        reader, [=] { reader->read(request, aTable, aFrom, aTo, aMaxPoints); },
        Qt::QueuedConnection);
    return request;
}

void HistoryRequests::forgetMinutes(const QVector<qint64>& aTimestamps)
{
    // Before the first request no reader exists and no hours are kept, so there is nothing to
    // forget.
    if (!m_reader)
        return;
    HistoryReader* reader = m_reader;
    QMetaObject::invokeMethod(
        reader,
        [=] {
            for (qint64 timestamp : aTimestamps)
                reader->forgetMinute(timestamp);
        },
        Qt::QueuedConnection);
}

void HistoryRequests::forgetAll()
{
    if (!m_reader)
        return;
    HistoryReader* reader = m_reader;
    QMetaObject::invokeMethod(
        reader, [reader] { reader->forgetAll(); }, Qt::QueuedConnection);
}

void HistoryRequests::start(const QString& aDatabasePath)
{
    if (m_thread)
        return;
    // An answer crosses threads in a queued signal, which can only copy registered types.
    qRegisterMetaType<HistoryQuery::Result>();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("history reader"));
    // Made without a parent, since an object that has one cannot be moved to another thread.
    m_reader = new HistoryReader(aDatabasePath, m_latest, m_ownCommits);
    m_reader->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &HistoryReader::answered, this, &HistoryRequests::takeAnswer);
    m_thread->start(QThread::LowPriority);
}

void HistoryRequests::takeAnswer(int aRequest, const HistoryQuery::Result& aResult,
                                 const QString& aError)
{
    // Request numbers start at 1, so the -1 of stop() matches none and late answers are dropped
    // too.
    if (aRequest == m_latest->load())
        emit answered(aRequest, aResult, aError);
}

HistoryQuery::Result HistoryRequests::readNow(Sqlite::Database& aDatabase, const char* aTable,
                                              qint64 aFrom, qint64 aTo, int aMaxPoints,
                                              QString& aError)
{
    HistoryQuery::Result empty;
    empty.from = aFrom;
    empty.to = aTo;
    // The window must not wait for another program's lock, nor open a dialog for it: the
    // answer says busy and the page tries again later.
    Sqlite::BusyTimeoutScope noWait(aDatabase, 0);
    try {
        return HistoryQuery(aDatabase, aTable).run(aFrom, aTo, aMaxPoints);
    } catch (const Sqlite::database_error& e) {
        // A lock is reported by busy alone, with aError left as it was.
        if (e.isLocked()) {
            empty.busy = true;
            return empty;
        }
        aError = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        aError = QString::fromUtf8(e.what());
    }
    return empty;
}
