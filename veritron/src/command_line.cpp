// Reading the runner's command line.
#include "command_line.h"

#include <cstring>
#include <string_view>

namespace veritron {
namespace {

// Reads a whole decimal number of at most limit; no sign, no spaces, no overflow.
bool read_number(std::string_view text, size_t limit, size_t &value) {
  if (text.empty()) return false;
  size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size_t digit = static_cast<size_t>(c - '0');
    // Tests the limit before multiplying, so v * 10 + digit can neither pass limit nor wrap. With
    // limit 256 and v 25, the digit 6 gives (256 - 6) / 10 = 25 and is accepted, while 7 gives 249
    // / 10 = 24 and is refused. The subtraction needs a limit of at least 9.
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // Stored only after the whole text has been read, so a refused text leaves the caller's value as
  // it was.
  value = v;
  return true;
}

std::string range_text(size_t test_count) {
  // Without this case test_count - 1 would wrap around to the largest size_t.
  if (test_count == 0) return "there are no tests";
  return "tests are numbered 0 to " + std::to_string(test_count - 1);
}

// Reads one item of a --run list, "k" or "a-b", into the chosen flags.
bool read_run_item(std::string_view item, std::string_view whole, size_t test_count,
                   std::vector<bool> &chosen, std::string &error) {
  const std::string option = "'--run=" + std::string(whole) + "'";
  size_t dash = item.find('-');
  // With no dash, substr takes the whole item, so "7" becomes the range 7 to 7. In "3-" or "-3"
  // one side is empty, and in "1-2-3" the second side is "2-3"; read_number refuses each of these
  // as malformed.
  std::string_view first = item.substr(0, dash);
  std::string_view last = dash == std::string_view::npos ? item : item.substr(dash + 1);
  size_t a = 0;
  size_t b = 0;
  // The widest limit lets a number that is merely too large for this program reach the range check
  // below and get its clearer message; one that overflows size_t is reported as malformed.
  const size_t huge = static_cast<size_t>(-1);
  if (!read_number(first, huge, a) || !read_number(last, huge, b)) {
    error = "malformed item '" + std::string(item) + "' in " + option +
            ": expected numbers and ranges such as 0-7,10";
    return false;
  }
  if (a > b) {
    error = "range '" + std::string(item) + "' in " + option + " runs backwards";
    return false;
  }
  // Since a <= b here, checking b alone keeps every index into chosen in bounds. With no tests
  // registered, every number is refused.
  if (b >= test_count) {
    error = "test number " + std::to_string(b) + " in " + option +
            " is out of range: " + range_text(test_count);
    return false;
  }
  for (size_t k = a; k <= b; ++k) chosen[k] = true;
  return true;
}

// Marks the chosen tests in one flag per test, then collects the flags in ascending order, so
// "5,1-3,2" selects 1, 2, 3, 5 without a repeat.
bool read_run_list(std::string_view list, size_t test_count, std::vector<size_t> &selected,
                   std::string &error) {
  if (list.empty()) {
    error = "'--run=' needs test numbers and ranges such as 0-7,10";
    return false;
  }
  std::vector<bool> chosen(test_count, false);
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    // For the last item comma is npos and substr clips the length to the end of the list. After a
    // trailing comma start equals the list's size, which gives an empty item that is refused as
    // malformed.
    std::string_view item = list.substr(start, comma - start);
    if (!read_run_item(item, list, test_count, chosen, error)) return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Replaces the default of all tests, or an earlier --run, and only once the complete list has
  // proved valid.
  selected.clear();
  for (size_t k = 0; k < test_count; ++k) {
    if (chosen[k]) selected.push_back(k);
  }
  return true;
}

// The value of "--name=value" when arg starts with prefix "--name=".
bool value_of(std::string_view arg, std::string_view prefix, std::string_view &value) {
  // substr clips when arg is shorter than prefix, so a short argument simply compares unequal.
  if (arg.substr(0, prefix.size()) != prefix) return false;
  value = arg.substr(prefix.size());
  return true;
}

}  // namespace

// Reads arguments left to right and stops at the first bad one with error set, leaving options
// partly filled. --help does not end the loop, so a bad argument after it still fails.
bool parse_command_line(int argc, char **argv, size_t test_count, run_options &options,
                        std::string &error) {
  options = run_options{};
  for (size_t k = 0; k < test_count; ++k) options.selected.push_back(k);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    std::string_view arg = argv[i];
    std::string_view value;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--log-parallel") {
      options.log_parallel = true;
    } else if (value_of(arg, "--run=", value)) {
      if (!read_run_list(value, test_count, options.selected, error)) return false;
    } else if (value_of(arg, "--threads=", value)) {
      // read_number accepts 0, so zero needs its own test.
      if (!read_number(value, kMaxThreads, options.threads) || options.threads == 0) {
        error = std::string("'").append(arg) + "': the number of threads must be 1 to " +
                std::to_string(kMaxThreads);
        return false;
      }
    } else if (value_of(arg, "--timeout=", value)) {
      if (!read_number(value, kMaxTimeoutSeconds, options.timeout_seconds) ||
          options.timeout_seconds == 0) {
        error = std::string("'").append(arg) + "': the time limit must be 1 to " +
                std::to_string(kMaxTimeoutSeconds) + " seconds";
        return false;
      }
    } else if (value_of(arg, "--log=", value)) {
      if (value.empty()) {
        error = "'--log=' needs a file name";
        return false;
      }
      options.log_given = true;
      options.log = value;
    } else if (arg.substr(0, 1) == "-") {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    } else {
      error = "unexpected argument '" + std::string(arg) + "'";
      return false;
    }
  }
  return true;
}

void print_usage(FILE *out, const char *program) {
  std::fprintf(out,
               "usage: %s [--help] [--list] [--run=LIST] [--threads=N] [--log=FILE] "
               "[--log-parallel] [--timeout=SECONDS]\n"
               "  --help          print this help and exit\n"
               "  --list          print the number and label of every selected test and exit\n"
               "  --run=LIST      run only the tests in LIST: numbers and ranges, e.g. 0-7,10\n"
               "  --threads=N     run on N runner threads (1 to %zu); thread t writes its\n"
               "                  reports to veritron_thread_<t>.log in the working directory\n"
               "  --log=FILE      also append the reports of a sequential run to FILE\n"
               "  --log-parallel  in a threaded run, also print every report on standard output\n"
               "  --timeout=S     end the process (status 124) when a test runs longer than S seconds\n"
               "exit status: 0 every expectation held, 1 an expectation failed, "
               "2 command-line error, 124 a test ran past --timeout\n",
               program, kMaxThreads);
}

}  // namespace veritron
