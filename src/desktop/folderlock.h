#pragma once

#include <QString>

// An exclusive lock on a file of the program folder, held from acquire() until the object goes:
// the one sure sign that another copy runs in the folder, with or without a session bus, and
// whatever the order of two starts. The system drops it with its holder, also after kill -9.
class FolderLock
{
public:
    explicit FolderLock(const QString& aPath);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result
    {
        Acquired,
        HeldByAnother,
        Unavailable // the file cannot be opened or locked: nothing tells whether another runs
    };
    Result acquire();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
};
