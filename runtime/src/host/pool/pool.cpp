#include "host/pool/pool.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "sys/fatal.h"

// What the pool and its workers share.  Waking is by generation, not by a
// flag, so a worker that has finished a job cannot run it a second time.
struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    Job job;
    bool stopping = false;
    uint64_t generation = 0;
    uint64_t pending = 0;
    // The first failure of a worker in the current job.
    struct Failure {
        std::string message;
        std::optional<std::source_location> where;  // set for a fatal error
    };
    std::optional<Failure> failure;
};

namespace {

void pool_worker(std::shared_ptr<WorkerPool::Shared> shared) {
    // A fatal error inside a job is handed to the caller of `run`, which
    // reports it; nothing a worker raises is swallowed.
    FatalErrorsThrow throw_fatal;
    uint64_t seen = 0;
    for (;;) {
        WorkerPool::Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || shared->generation != seen; });
            if (shared->stopping) return;
            seen = shared->generation;
            job = shared->job;
        }
        std::optional<WorkerPool::Shared::Failure> failure;
        try {
            job();
        } catch (const FatalError& e) {
            failure = WorkerPool::Shared::Failure{e.what(), e.where};
        } catch (const std::exception& e) {
            failure = WorkerPool::Shared::Failure{fmt::format("a worker thread failed: {}", e.what()), std::nullopt};
        } catch (...) {
            failure = WorkerPool::Shared::Failure{"a worker thread failed", std::nullopt};
        }
        std::lock_guard lock(shared->mutex);
        if (failure && !shared->failure) shared->failure = std::move(failure);
        if (--shared->pending == 0) shared->wake.notify_all();
    }
}

}  // namespace

WorkerPool::WorkerPool(uint64_t threads) : shared_(std::make_shared<Shared>()) {
    const uint64_t workers = threads <= 1 ? 0 : std::min(threads, MAX_POOL_THREADS) - 1;
    threads_.reserve(workers);
    try {
        for (uint64_t i = 0; i < workers; ++i) threads_.emplace_back(pool_worker, shared_);
    } catch (const std::system_error&) {
        fatal_error("failed to spawn thread");
    }
    workers_ = workers;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::run_job(Job job) {
    if (workers_ == 0) return job();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->job = job;
        shared_->generation += 1;
        shared_->pending = workers_;
        shared_->failure.reset();
    }
    shared_->wake.notify_all();

    std::exception_ptr own_failure;
    try {
        job();
    } catch (...) {
        own_failure = std::current_exception();
    }

    std::optional<Shared::Failure> failure;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait(lock, [&] { return shared_->pending == 0; });
        shared_->job = Job{};
        failure = std::move(shared_->failure);
        shared_->failure.reset();
    }
    if (own_failure) std::rethrow_exception(own_failure);
    if (failure) {
        if (failure->where) fatal_error(failure->message, *failure->where);
        fatal_error(failure->message);
    }
}
