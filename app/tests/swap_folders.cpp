// Swaps two entries with RENAME_EXCHANGE over and over, as a process racing
// the program's file commands would, for the bridge-probe walk-through:
//   tessiro-swap-folders PATH_A PATH_B SECONDS
// It ends on SIGTERM, after SECONDS (at most 120) or after 50 million swaps,
// whichever comes first, with the two entries back where they began. It
// prints "swapping" once it is about to make its first swap, and at the end
// how many swaps it made.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <chrono>
#include <cstdlib>

namespace {
volatile sig_atomic_t g_stop = 0;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  char* end = nullptr;
  const long seconds = std::strtol(argv[3], &end, 10);
  if (end == argv[3] || *end != '\0' || seconds < 1 || seconds > 120) return 2;
  struct sigaction stop {};
  stop.sa_handler = [](int) { g_stop = 1; };
  ::sigaction(SIGTERM, &stop, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::printf("swapping\n");
  std::fflush(stdout);
  long swaps = 0;
  while (g_stop == 0 && swaps < 50'000'000 && std::chrono::steady_clock::now() < until) {
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) return 1;
    ++swaps;
  }
  if (swaps % 2 != 0) {
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) return 1;
    ++swaps;
  }
  std::printf("%ld\n", swaps);
  return 0;
}
