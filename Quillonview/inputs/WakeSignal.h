#pragma once
// A wake-up from a producing thread to a consumer that sleeps while there is nothing to do,
// without a lock on the producer's side. The consumer sets the function (before it first arms
// it, or while the producer does not run) and arms it before its last look at the shared state
// before sleeping; the producer calls Fire after its work is visible: the first Fire after an
// arming disarms it and calls the function once, on the producer's thread. Unarmed, Fire costs
// a fence and one atomic exchange; with no function set, one load.

#include <atomic>

class WakeSignal {
public:
    using Function = void (*)(void* context);

    void Set(Function function, void* context)
    {
        m_armed.store(false, std::memory_order_relaxed);
        m_context.store(context, std::memory_order_relaxed);
        m_function.store(function, std::memory_order_release);
    }

    void Arm()
    {
        m_armed.store(true, std::memory_order_relaxed);
        // Pairs with the fence in Fire: either the consumer's last look sees the producer's
        // work, or the producer's exchange sees the arming and wakes it.
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

    void Fire()
    {
        if (m_function.load(std::memory_order_relaxed) == nullptr)
            return;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!m_armed.exchange(false, std::memory_order_acq_rel))
            return;
        const Function function = m_function.load(std::memory_order_acquire);
        if (function != nullptr)
            function(m_context.load(std::memory_order_relaxed));
    }

private:
    std::atomic<Function> m_function{nullptr};
    std::atomic<void*> m_context{nullptr};
    std::atomic<bool> m_armed{false};
};
