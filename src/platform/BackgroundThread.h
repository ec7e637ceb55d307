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
// them, so long jobs there would stall the screen. Never destroyed: its
// threads may still run while the process exits.
QThreadPool* newPool(const QString& name, int maxThreadCount);

}  // namespace BackgroundThread
