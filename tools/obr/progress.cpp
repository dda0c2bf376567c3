/*
 * Draws a progress bar by rewriting one terminal line after a carriage return, and only when the
 * whole percentage changes. The constructor decides once whether to draw and shows 0%, and the
 * destructor ends the line.
 */
#include "progress.h"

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
  // At 45 percent 13 of the 30 cells are filled, as the division rounds down.
  const int filled = percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(err_, "\r%s [%s] %3d%% %llu/%llu bytes", what_.c_str(), bar.c_str(), percent,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  std::fflush(err_);
}

}  // namespace obr::cli
