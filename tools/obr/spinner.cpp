/*
 * Hands the blocking call to a worker thread and draws on the calling thread; the two meet through
 * a mutex, a condition variable and a done flag. Without a terminal the call runs inline.
 */
#include "spinner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace obr::cli {

u32 RunWithSpinner(Cli& cli, const std::string& what, const std::function<u32()>& op) {
  if (cli.json || !IsTerminal(cli.err)) return op();
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  u32 rc = 0;
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] {
    const u32 result = op();
    // Taken only once op() has returned, so the drawing loop can hold or wait on the mutex while
    // the work runs.
    std::lock_guard<std::mutex> lock(m);
    rc = result;
    done = true;
    finished.notify_one();
  });
  std::fprintf(cli.err, "%s ", what.c_str());
  std::fflush(cli.err);
  static const char kTurns[] = "|/-\\";
  {
    // Turns every 100 ms, and stops as soon as the work is done rather than at the next turn.
    std::unique_lock<std::mutex> lock(m);
    for (int tick = 0; !done; ++tick) {
      // The backspace leaves the cursor on the glyph, so the next turn, or the closing word,
      // overwrites it.
      std::fprintf(cli.err, "%c\b", kTurns[tick % 4]);
      std::fflush(cli.err);
      finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
  }
  worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(cli.err, "%s (%.1f s)\n", rc == 0 ? "done" : "failed", seconds);
  std::fflush(cli.err);
  return rc;
}

}  // namespace obr::cli
