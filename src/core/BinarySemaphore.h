#pragma once

#include <condition_variable>
#include <mutex>

// A semaphore of value 1 that may be released from another thread than the one
// that acquired it. libstdc++ 12's std::binary_semaphore can miss a wake-up
// under contention and sleep forever, so this one waits on a condition variable.
class BinarySemaphore {
public:
    void acquire() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_available; });
        m_available = false;
    }

    bool try_acquire() {
        std::lock_guard lock(m_mutex);
        if (!m_available) return false;
        m_available = false;
        return true;
    }

    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_available = true;
        }
        m_changed.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_available = true;
};
