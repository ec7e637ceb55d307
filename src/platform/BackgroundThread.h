#pragma once

#include <QString>

class QThreadPool;

// Threads that do long background work (decoding pictures, say) step back so
// the screen's thread always gets the processor first.
namespace BackgroundThread {

// Lowers the calling thread's scheduling priority (nice 10) once; later
// calls on the same thread do nothing.
void yieldToForeground();

// A thread pool apart from Qt's global one. Qt's own painting on the main
// thread splits large fills and scalings over the global pool and waits for
// them, so long jobs there would stall the screen. Never destroyed; the
// application waits for its jobs when it ends (see finishBeforeExit).
QThreadPool* newPool(const QString& name, int maxThreadCount);

// Main thread, once the event loop has ended and before the objects background
// jobs use are destroyed: returns when every job started or queued on the
// pools above and on Qt's global pool has run to its end, so none still runs
// while the process tears down its static objects. A job waiting for the main
// thread is served meanwhile; work jobs hand to the main queue meanwhile is
// dropped, as the loop that would run it has ended. Also runs by itself when
// the application object goes.
void finishBeforeExit();
bool isFinishingBeforeExit();

}  // namespace BackgroundThread
