#pragma once

#include <QProcess>
#include <QString>

// Another program (the sqlite3 shell) holding a database's write lock until released.
class DatabaseLock
{
public:
    ~DatabaseLock();
    // True once the lock is held.
    bool take(const QString& aPath);
    void release();

private:
    QProcess m_shell;
};
