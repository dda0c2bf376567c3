// A progress bar on the error stream for long transfers. It shows only for work above
// kProgressThreshold bytes, only when the error stream is a terminal and never with --json, so
// scripts and pipes see nothing of it.
#pragma once
#include <string>

#include "cli.h"

namespace obr::cli {

constexpr u64 kProgressThreshold = 64 * 1024;

class Progress {
 public:
  Progress(Cli& cli, const std::string& what, u64 total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();  // ends the line when one was drawn

  void Update(u64 done);
  bool Shown() const { return shown_; }

 private:
  std::FILE* err_;
  std::string what_;
  u64 total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace obr::cli
