#pragma once

// Lowers the calling thread's share of the processor below the window's threads, for work that
// nobody waits on frame by frame (a history reader). QThread::LowPriority does this elsewhere;
// on Linux it changes nothing for ordinary threads, so there the thread's nice value is raised.
void lowerCurrentThreadPriority();

// The nice value such a thread runs at on Linux: it still gets the processor whenever the
// window's threads leave it idle, but about a tenth of it while they compete.
constexpr int kBackgroundNice = 10;
