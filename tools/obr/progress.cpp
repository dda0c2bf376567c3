#include "progress.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace obr::cli {

Progress::Progress(Cli& cli, const std::string& what, u64 total)
    : err_(cli.err), what_(what), total_(total),
      shown_(!cli.json && total > kProgressThreshold && IsTerminal(cli.err)) {
  Update(0);
}

Progress::~Progress() {
  if (!shown_ || lastPercent_ < 0) return;
  std::fputc('\n', err_);
  std::fflush(err_);
}

void Progress::Update(u64 done) {
  if (!shown_ || total_ == 0) return;
  if (done > total_) done = total_;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(err_, "\r%s [%s] %3d%% %llu/%llu bytes", what_.c_str(), bar.c_str(), percent,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  std::fflush(err_);
}

double WithSpinner(std::FILE* err, bool show, const std::string& what,
                   const std::function<void()>& work) {
  const auto started = std::chrono::steady_clock::now();
  if (!show || !IsTerminal(err)) {
    work();
  } else {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    static const char kTurns[] = "|/-\\";
    for (int tick = 0; !done; ++tick) {
      std::fprintf(err, "\r%s %c", what.c_str(), kTurns[tick % 4]);
      std::fflush(err);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    std::fprintf(err, "\r%*s\r", static_cast<int>(what.size() + 2), "");
    std::fflush(err);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace obr::cli
