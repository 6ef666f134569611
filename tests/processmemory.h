#pragma once

#include <QByteArray>
#include <QFile>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define THERMOWISP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THERMOWISP_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(THERMOWISP_ADDRESS_SANITIZER)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC installs no header for the allocator interface, but its runtime has the function.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

// The calling process's resident memory in KiB from the kernel's accounting, or -1 where the
// kernel does not report it.
inline double processResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// Heap the process has allocated and not yet freed, in KiB, from the allocator's own books, or
// -1 where it keeps none to read. Unlike resident memory it leaves out what the allocator holds
// on to after frees: glibc's free lists, and AddressSanitizer's quarantine, which keeps freed
// blocks (256 MiB of them by default) to catch uses after free. So a bound on its growth means
// the same in the sanitized build as in the normal one.
inline double processHeapInUseKiB()
{
#if defined(THERMOWISP_ADDRESS_SANITIZER)
    return double(__sanitizer_get_current_allocated_bytes()) / 1024;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024;
#else
    return -1;
#endif
}
