#include "platform/HeapGrowth.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A whole arena heap (glibc's largest on 64-bit systems); a thread's heap
// never gets more than that in one step.
constexpr int kReservedPad = 64 * 1024 * 1024;
// glibc's own padding, which also bounds how much freed memory each heap
// keeps resident when trimmed: restored once no reservation is alive.
constexpr int kDefaultPad = 128 * 1024;
// Any mallopt freezes glibc's own thresholds, which otherwise rise with the
// first large blocks freed; frozen at their start (128 KiB), every job that
// frees a few hundred KiB at once (a compressor's state per file) gives the
// pages back and faults them in again. They are set where they would have
// risen to, and kept at glibc's ratio of two.
constexpr int kMmapThreshold = 4 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;

std::mutex& reservationMutex() {
    static std::mutex mutex;
    return mutex;
}
int g_reservations = 0;

void setTopPad([[maybe_unused]] int bytes) {
#if defined(__GLIBC__)
    static std::once_flag thresholds;
    std::call_once(thresholds, [] {
        ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    });
    ::mallopt(M_TOP_PAD, bytes);
#endif
}

}  // namespace

HeapGrowthReservation::HeapGrowthReservation() {
    std::lock_guard lock(reservationMutex());
    if (g_reservations++ == 0) setTopPad(kReservedPad);
}

HeapGrowthReservation::~HeapGrowthReservation() {
    std::lock_guard lock(reservationMutex());
    if (--g_reservations == 0) setTopPad(kDefaultPad);
}
