// The worker pool: a fixed set of threads that run one fork-join job at a
// time together with the calling thread (the game thread).  A job takes no
// argument; it divides its own work by taking items from a list it shares
// with the other participants until the list is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// RECOMP_THREADS and the hardware's parallelism are held to this many
// participants: more only costs memory and wake-ups.
inline constexpr uint64_t MAX_POOL_THREADS = 64;

class WorkerPool {
public:
    // A pool of `threads` participants: threads - 1 workers, none for 0 or 1.
    // A thread that cannot be started stops with "failed to spawn thread".
    explicit WorkerPool(uint64_t threads);
    // Stops the workers and waits for them to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    uint64_t workers() const { return workers_; }

    // Runs the job once on every worker and once on the calling thread, and
    // returns when all have finished.  A failure inside the job on a worker
    // reaches the caller as a fatal error once every participant is done; one
    // on the calling thread leaves `run` as it came, also only after the
    // workers are done, since the job lives on the caller's stack.
    template <typename F>
    void run(F&& job) {
        using Callable = std::remove_reference_t<F>;
        run_job(Job{const_cast<void*>(static_cast<const void*>(&job)),
                    [](void* f) { (*static_cast<Callable*>(f))(); }});
    }

    // A reference to a callable, valid during one `run`.
    struct Job {
        void* object = nullptr;
        void (*call)(void*) = nullptr;
        void operator()() const { call(object); }
    };
    struct Shared;

private:
    void run_job(Job job);

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
    uint64_t workers_ = 0;
};

// The usual job: every participant takes items from the end of a shared list
// until the list is empty and runs `work` on each, so every item is worked
// on once.  Without `parallel` the calling thread does it all.
template <typename Item, typename Work>
void share_work(WorkerPool& pool, std::vector<Item>& items, bool parallel, Work&& work) {
    std::mutex items_mutex;
    auto job = [&] {
        for (;;) {
            Item item;
            {
                std::lock_guard lock(items_mutex);
                if (items.empty()) return;
                item = items.back();
                items.pop_back();
            }
            work(item);
        }
    };
    if (parallel) pool.run(job);
    else job();
}
