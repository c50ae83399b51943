// A small program hosted by the runner, for the command-line checks in tests/programs: five
// tests that print, pass and fail expectations. Test 4 is defined before test 3 on purpose:
// registration follows the numbers, not the order in the source. Test 4 first sleeps for
// VERITRON_DEMO_SLEEP seconds when that is set, for the time-limit check.
#include <unistd.h>

#include <cstdlib>

#include "veritron/report.h"
#include "veritron/veritron.h"

VERITRON_TEST(greeting, 0) {
  REPORT_PRINT("hello from %s\n", "greeting");
  REPORT_PRINT("%s\n", "a finished text keeps 100% and %d as they are");
}

VERITRON_TEST(arithmetic, 1) {
  const int sum = 2 + 2;
  REPORT_EXPECT_TRUE(sum == 4);
  REPORT_EXPECT_FALSE(sum == 5);
}

VERITRON_TEST(deliberate_failure, 2) {
  const int sum = 2 + 2;
  REPORT_EXPECT_TRUE(sum == 5);
  REPORT_EXPECT_FALSE(sum == 4);
}

VERITRON_TEST(last_one, 4) {
  if (const char *seconds = std::getenv("VERITRON_DEMO_SLEEP")) sleep(std::atoi(seconds));
  REPORT_EXPECT_TRUE(true);
}

VERITRON_TEST(where_am_i, 3) {
  REPORT_PRINT("running on thread index %ld\n", static_cast<long>(id_of_thread_executed()));
  REPORT_EXPECT_TRUE(is_parallel_nb == (id_of_thread_executed() >= 0));
}

int main(int argc, char **argv) { return run_all_tests_args(argc, argv); }
