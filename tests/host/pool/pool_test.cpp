#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/pool/pool.h"
#include "host/pool/thread_count.h"
#include "sys/fatal.h"

namespace {

struct PoolSize {
    uint64_t threads, workers;
};
void PrintTo(const PoolSize& s, std::ostream* out) { *out << "threads=" << s.threads; }

class PoolSizes : public ::testing::TestWithParam<PoolSize> {};

TEST_P(PoolSizes, EveryParticipantRunsEachJobExactlyOnce) {
    WorkerPool pool(GetParam().threads);
    EXPECT_EQ(pool.workers(), GetParam().workers);
    for (int round = 0; round < 200; ++round) {
        std::atomic<uint64_t> calls{0};
        std::mutex m;
        std::set<std::thread::id> ids;
        pool.run([&] {
            calls.fetch_add(1);
            std::lock_guard lock(m);
            ids.insert(std::this_thread::get_id());
        });
        ASSERT_EQ(calls.load(), GetParam().workers + 1) << "round " << round;
        ASSERT_EQ(ids.size(), GetParam().workers + 1);
        ASSERT_TRUE(ids.contains(std::this_thread::get_id()));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PoolSizes,
                         ::testing::Values(PoolSize{0, 0}, PoolSize{1, 0}, PoolSize{2, 1}, PoolSize{4, 3},
                                           PoolSize{15, 14}, PoolSize{1000, MAX_POOL_THREADS - 1}),
                         [](const auto& info) { return std::to_string(info.param.threads) + "_threads"; });

TEST(WorkerPool, WithoutWorkersTheJobRunsOnTheCallerAndNoThreadStarts) {
    const std::size_t before = thread_count_baseline();
    WorkerPool pool(1);
    EXPECT_EQ(thread_count(), before);
    std::thread::id ran_on;
    pool.run([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WorkerPool, AShortWorkListIsSharedAndEveryParticipantReturns) {
    WorkerPool pool(8);
    std::vector<int> items = {1, 2, 3};
    std::vector<int> done;
    std::mutex m;
    pool.run([&] {
        for (;;) {
            std::lock_guard lock(m);
            if (items.empty()) return;
            done.push_back(items.back());
            items.pop_back();
        }
    });
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(std::set<int>(done.begin(), done.end()), (std::set<int>{1, 2, 3}));
}

TEST(WorkerPool, AWorkersFatalErrorReachesTheCallerWithItsMessage) {
    FatalErrorsThrow throw_here;
    WorkerPool pool(4);
    const auto caller = std::this_thread::get_id();
    try {
        pool.run([&] {
            if (std::this_thread::get_id() != caller) fatal_error("a band went wrong");
        });
        FAIL() << "the worker's failure was swallowed";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "a band went wrong");
    }
    // The pool goes on working after a reported failure.
    std::atomic<int> calls{0};
    pool.run([&] { ++calls; });
    EXPECT_EQ(calls.load(), 4);
}

TEST(WorkerPool, AnyOtherFailureOfAWorkerIsReportedToo) {
    FatalErrorsThrow throw_here;
    WorkerPool pool(3);
    const auto caller = std::this_thread::get_id();
    try {
        pool.run([&] {
            if (std::this_thread::get_id() != caller) throw std::runtime_error("out of bands");
        });
        FAIL() << "the worker's failure was swallowed";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "a worker thread failed: out of bands");
    }
}

TEST(WorkerPool, AFailureOnTheCallerLeavesOnlyAfterTheWorkersAreDone) {
    WorkerPool pool(4);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.run([&] {
        if (std::this_thread::get_id() == caller) throw std::logic_error("caller failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++finished;
    }),
                 std::logic_error);
    EXPECT_EQ(finished.load(), 3);
}

TEST(WorkerPool, PoolsThatEndTakeTheirThreadsWithThem) {
    const std::size_t before = thread_count_baseline();
    for (int i = 0; i < 20; ++i) {
        WorkerPool pool(6);
        EXPECT_EQ(thread_count_settled(before + 5), before + 5);
        pool.run([] {});
    }
    EXPECT_EQ(thread_count_settled(before), before);
}

}  // namespace
