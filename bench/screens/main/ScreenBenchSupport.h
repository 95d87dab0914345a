#pragma once

// The book the screen benchmarks run on: the process's book in the current
// home holding the model benchmarks' 10,000 events, updated once.

#include <filesystem>

namespace morvaines {
class ZoveVize;
}

namespace morvaines::bench {

// In the benchmarks' fixed environment on a tall phone at scale 2, starts
// the process's book in `home`, saves the 10,000 events into it and runs one
// database update; throws when the home or the stores cannot be used.
ZoveVize& openBookWithBenchEvents(const std::filesystem::path& home);
// Waits until the start-up update and the update queue are done, then runs
// the main queue's ready work.
void drainBook();

} // namespace morvaines::bench
