#pragma once

// Threads that do long background work (decoding pictures, say) step back so
// the screen's thread always gets the processor first.
namespace BackgroundThread {

// Lowers the calling thread's scheduling priority (nice 10) once; later
// calls on the same thread do nothing.
void yieldToForeground();

}  // namespace BackgroundThread
