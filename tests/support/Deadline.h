#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A test's own time limit for work that must not hang (reading a file that may be a pipe or a
// device). While the object lives a watcher thread waits; when the work has not ended (the
// object is not destroyed) within `ms` milliseconds, the test process ends at once with a
// message naming `what`, instead of waiting for the test runner's much later limit. The work
// itself runs where it is, on the test's own thread, so it may use widgets.
class Deadline
{
public:
    Deadline(int ms, const char* what)
        : m_watcher([this, ms, what] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; }))
                  qFatal("%s did not end within %d ms", what, ms);
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        m_watcher.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watcher; // last: it starts once the members above exist
};
