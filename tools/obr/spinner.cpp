#include "spinner.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace obr::cli {

u32 RunWithSpinner(Cli& cli, const std::string& what, const std::function<u32()>& op) {
  if (cli.json || !IsTerminal(cli.err)) return op();
  std::atomic<bool> done{false};
  u32 rc = 0;
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] {
    rc = op();
    done = true;
  });
  std::fprintf(cli.err, "%s ", what.c_str());
  std::fflush(cli.err);
  static const char kTurns[] = "|/-\\";
  for (int tick = 0; !done; ++tick) {
    std::fprintf(cli.err, "%c\b", kTurns[tick % 4]);
    std::fflush(cli.err);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(cli.err, "%s (%.1f s)\n", rc == 0 ? "done" : "failed", seconds);
  std::fflush(cli.err);
  return rc;
}

}  // namespace obr::cli
