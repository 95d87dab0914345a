#pragma once

// A few threads sharing one piece of work (reading card files, the card
// cache, a folder's listing): each takes its items from a counter of its
// own until none are left.

#include <thread>
#include <vector>

namespace contacts {

// Runs `work(true)` on the calling thread and `work(false)` on `threads - 1`
// more, and returns once every one has returned.
template <class Work> void runOnThreads(unsigned threads, Work&& work) {
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back([&work] { work(false); });
    work(true);
    for (auto& helper : helpers)
        helper.join();
}

} // namespace contacts
