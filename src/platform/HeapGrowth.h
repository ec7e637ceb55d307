#pragma once

// glibc grows the heap of a thread's arena a few pages at a time, and every
// step is an mprotect that takes the process's memory-map lock, so threads
// that allocate much at once (a journal's load) wait on one another and on
// each other's page faults. While a reservation is alive, the heaps malloc
// makes for new arenas are opened whole in one step instead. Nothing is
// touched by that: memory becomes resident only as it is used. As any mallopt
// ends glibc's adaptive mmap and trim thresholds for the process, the first
// reservation sets them once to fixed values of the same order.
class HeapGrowthReservation {
public:
    HeapGrowthReservation();
    ~HeapGrowthReservation();
    HeapGrowthReservation(const HeapGrowthReservation&) = delete;
    HeapGrowthReservation& operator=(const HeapGrowthReservation&) = delete;
};
