// The progress of the scan on the status screen.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "console/screen.h"
#include "logscan/log_scan.h"

namespace qv::quorvane {

// One dot on row 7 per line the scan handles: the even columns 10-80 on
// the first pass, the odd columns 11-79 on the next, and so on, the row
// blanked from column 12 on between passes. The dots are drawn into the
// screen as the scan tells of its lines; the display is asked every
// kShowEvery lines to show them, at its own rate.
class ProgressDots : public logscan::ScanProgress {
 public:
  explicit ProgressDots(console::Console& console);

  void Lines(uint64_t count) override;
  // Puts row 7 back as it was before the first dot, for a run that ends
  // where no dot would have been drawn yet.
  void Withdraw() override;

 private:
  static constexpr int kRow = 7;
  static constexpr int kLastColumn = 80;
  static constexpr uint64_t kShowEvery = 1024;
  void DrawDot();
  void NextPass();
  void Show();

  console::Console& console_;
  uint64_t unshown_ = 0;  // lines since the display was last asked
  int column_ = 10;
  bool oddPass_ = false;
  std::array<console::Cell, console::kScreenColumns> rowBefore_;
};

}  // namespace qv::quorvane
