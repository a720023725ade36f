#include "support/test_system.h"

#include <chrono>
#include <thread>

namespace test_system {

void end_after(int seconds) {
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        end_abruptly();
    }).detach();
}

}  // namespace test_system
