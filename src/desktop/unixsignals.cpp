/*
 * Carries Unix signals into Qt's event loop through g_pipe, which is file-wide because a plain C
 * handler is given no object. The constructor opens the pipe before it installs onSignal, and the
 * destructor puts the old handlers back before it closes the pipe, so that the handler is not left
 * with a closed descriptor.
 */
#include "desktop/unixsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
// What each signal did before, put back when the object goes; false where it was ignored at the
// start (nohup, a script's background job) and so left ignored.
struct sigaction g_before[kSignalCount];
bool g_caught[kSignalCount] = {};

void onSignal(int aSignal)
{
    const unsigned char byte = static_cast<unsigned char>(aSignal);
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
}

} // namespace

UnixSignals::UnixSignals(QObject* aParent) : QObject(aParent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // The first call only asks, so g_before is filled before its handler is tested; where a
        // step fails, g_caught stays false and the destructor leaves that signal alone.
        g_caught[i] = ::sigaction(kSignals[i], nullptr, &g_before[i]) == 0 &&
                      g_before[i].sa_handler != SIG_IGN &&
                      ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

UnixSignals::~UnixSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_caught[i])
            ::sigaction(kSignals[i], &g_before[i], nullptr);
        g_caught[i] = false;
    }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void UnixSignals::readPipe()
{
    unsigned char byte = 0;
    // One emit for each waiting byte; O_NONBLOCK makes the read of an empty pipe fail instead of
    // stalling the event loop.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(byte);
}
