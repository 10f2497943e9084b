#pragma once

#include <vector>

namespace bench {

// Gives the programs this benchmark starts a home, XDG folders, temporary
// folder, runtime folder and machine root of their own under a fresh folder
// named after the benchmark, so that a run neither meets nor changes the
// user's own. As root the engine's sandbox cannot start, so it is turned off
// for them (only ever here, never in the product).
void usePrivateEnvironment(const char* benchmarkName);

// The median of the samples; 0 for none.
double median(std::vector<double> values);

} // namespace bench
