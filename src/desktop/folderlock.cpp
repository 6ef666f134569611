#include "desktop/folderlock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const QString& aPath) : m_path(aPath) {}

FolderLock::~FolderLock()
{
    // Closing the descriptor lets go of the lock; the file stays, so that no later start races a
    // removal.
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderLock::Result FolderLock::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return Result::Acquired;
    }
    const int error = errno;
    ::close(fd);
    m_error = QString::fromLocal8Bit(std::strerror(error));
    return error == EWOULDBLOCK ? Result::HeldByAnother : Result::Unavailable;
}
