// The time limit of a run: a test still running after the limit ends the process, so a run that
// can no longer end on its own never hangs the caller.
#ifndef VERITRON_SRC_WATCHDOG_H
#define VERITRON_SRC_WATCHDOG_H

#include <cstddef>
#include <string>

namespace veritron {

// Status the process ends with when a test runs past the limit.
constexpr int kTimeoutStatus = 124;

// Starts the watchdog for runs of up to slots runner threads (at least 1); seconds 0 starts
// nothing. Call once per run, before the first test.
void start_watchdog(size_t seconds, size_t slots);
// Tells the watchdog that test number (label) starts, or has ended, on runner slot slot.
void watch_test(size_t slot, size_t number, const std::string &label);
void unwatch_test(size_t slot);
// Stops and joins the watchdog after the run.
void stop_watchdog();

}  // namespace veritron

#endif  // VERITRON_SRC_WATCHDOG_H
