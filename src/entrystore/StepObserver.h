#pragma once

#include <functional>
#include <mutex>

// The one observer of the steps of a piece of work (crash tests stop the
// process at a chosen step), set and told from any thread.
template <typename Step>
class StepObserver {
public:
    void set(std::function<void(Step)> observer) {
        std::lock_guard lock(m_mutex);
        m_observer = std::move(observer);
    }
    // Runs outside the lock, so the observer may set another.
    void notify(Step step) {
        std::function<void(Step)> current;
        {
            std::lock_guard lock(m_mutex);
            current = m_observer;
        }
        if (current) current(step);
    }

private:
    std::mutex m_mutex;
    std::function<void(Step)> m_observer;
};
