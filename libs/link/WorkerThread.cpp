#include "libs/link/WorkerThread.h"

#include <chrono>
#include <system_error>

#include "platform/Thread.h"

namespace oku::link {

namespace {
thread_local void (*t_pump)() = nullptr;
}

void SetThreadPump(void (*pump)()) {
    t_pump = pump;
}

void PumpStep() {
    if (t_pump) t_pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ThreadGroup::Add(std::string_view name, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    oku::MutexLock g(m_Mutex);
    try {
        std::thread t = oku::startThread(name, [body = std::move(body), done] {
            body();
            done->store(true);
        });
        m_Entries.push_back(Entry{std::move(t), std::move(done)});
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ThreadGroup::Spawn(std::string_view name, std::function<void()> body) {
    return Add(name, std::move(body));
}

bool ThreadGroup::Start(std::string_view name, Handshake& hs, std::function<void()> body, bool pump,
                        int waitMs) {
    hs.stop.store(kStopNone);
    hs.state.store(kThreadAsked);
    bool made = Add(name, [&hs, body = std::move(body)] {
        hs.state.store(kThreadRunning);
        body();  // always: bodies check the stop byte themselves and clean up on their way out
        hs.state.store(kThreadFinished);
    });
    if (!made) {
        hs.stop.store(kStopAsked);
        hs.state.store(kThreadFinished);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (hs.state.load() == kThreadAsked) {
        if (std::chrono::steady_clock::now() >= deadline) {
            hs.stop.store(kStopAsked);
            return false;
        }
        if (pump) {
            PumpStep();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

void ThreadGroup::JoinAll() {
    const auto self = std::this_thread::get_id();
    for (;;) {
        std::list<Entry> taken;
        {
            oku::MutexLock g(m_Mutex);
            for (auto it = m_Entries.begin(); it != m_Entries.end();) {
                auto next = std::next(it);
                if (it->thread.get_id() != self) taken.splice(taken.end(), m_Entries, it);
                it = next;
            }
        }
        if (taken.empty()) return;
        for (auto& e : taken) e.thread.join();
    }
}

void ThreadGroup::JoinFinished() {
    std::list<Entry> taken;
    {
        oku::MutexLock g(m_Mutex);
        for (auto it = m_Entries.begin(); it != m_Entries.end();) {
            auto next = std::next(it);
            if (it->done->load() && it->thread.get_id() != std::this_thread::get_id())
                taken.splice(taken.end(), m_Entries, it);
            it = next;
        }
    }
    for (auto& e : taken) e.thread.join();
}

bool ThreadGroup::IsMember() const {
    const auto self = std::this_thread::get_id();
    oku::MutexLock g(m_Mutex);
    for (auto& e : m_Entries)
        if (e.thread.get_id() == self) return true;
    return false;
}

}  // namespace oku::link
