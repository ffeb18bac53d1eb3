#include "run/batch_run.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "core/console.h"
#include "core/exit_status.h"
#include "core/printable.h"
#include "platform/readable_file.h"
#include "platform/signals.h"
#include "platform/system_clock.h"
#include "run/clone_pipeline.h"
#include "run/prepared_solution.h"
#include "run/run_end_text.h"
#include "run/run_stages.h"
#include "run/thread_count.h"
#include "run/written_report.h"

namespace {

// The console of a batch run: the echo as plain lines on stdout (or nothing), no
// keys: the key wait returns at once.
class EchoConsole : public Console {
 public:
  explicit EchoConsole(std::FILE* out) : out_(out) {}
  void ConsoleSetup() override {}
  void ConsoleClear() override {}
  void ConsoleWrite(std::string_view text) override {
    if (out_) std::fwrite(text.data(), 1, text.size(), out_);
  }
  void ConsoleNewLine() override {
    if (out_) std::fputc('\n', out_);
  }
  std::string ConsoleReadLine() override { return std::string(); }
  std::string ConsoleWaitKey() override { return std::string(); }

 private:
  std::FILE* out_;
};

// Records written, rate and time left on one line of stderr, erased at the end.
// The bar's line on stderr holds a bar now: a signal that ends the run erases it
// (the shell's prompt must not start on it).
volatile sig_atomic_t g_bar_shown = 0;

void EraseBarAtSignal() noexcept {
  if (g_bar_shown) {
    g_bar_shown = 0;
    static const char kErase[] = "\r\033[K";
    (void)!::write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }
}

class ProgressBar : public CloneProgress {
 public:
  ProgressBar() : start_(std::chrono::steady_clock::now()) { AddSignalCleanup(EraseBarAtSignal); }
  ~ProgressBar() override {
    Erase();
    RemoveSignalCleanup(EraseBarAtSignal);
  }

  void Records(std::int64_t written, std::int64_t total) override {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < 0.5 || total <= 0) return;  // a short run shows nothing
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && written < total) return;
    last_ = now;
    const double rate = written / elapsed;
    const double left = rate > 0 ? (total - written) / rate : 0;
    const int width = 30;
    const int filled = static_cast<int>(width * static_cast<double>(written) / static_cast<double>(total));
    char bar[width + 1];
    for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
    bar[width] = '\0';
    shown_ = true;
    g_bar_shown = 1;  // before the text: a signal in the middle of it erases it too
    std::fprintf(stderr, "\r[%s] %lld/%lld records  %.0f/s  %d:%02d left\033[K", bar,
                 static_cast<long long>(written), static_cast<long long>(total), rate,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    std::fflush(stderr);
  }

  void Erase() {
    if (shown_) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
      shown_ = false;
      g_bar_shown = 0;
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  bool shown_ = false;
};

// One hint line when the input stage saw a plain cause for a failed
// factorisation or inversion, or nullptr.
void PrintHint(const RunOutcome& outcome) {
  if (const char* hint = HintFor(outcome.seen)) std::fprintf(stderr, "orbclone: hint: %s\n", hint);
}

}  // namespace

int BatchRun(const BatchOptions& options, Clock& system_clock) {
  // The input must be a file that can be read; a batch run reports it at once.
  std::string reason;
  if (!CheckReadable(options.input_name, reason)) {
    std::fprintf(stderr, "orbclone: %s\n", UnreadableInputText(options.input_name, reason).c_str());
    return kExitFailed;
  }
  // One reading for the whole run of a scheme that reads the clock, taken now
  // unless given, so that the run can be repeated with --clock.
  const SamplingMethod method = options.scheme.method;
  std::optional<TimeOfDay> reading;
  if (ReadsClock(method)) reading = options.has_clock ? options.clock : system_clock.LocalTimeOfDay();
  FixedClock clock(reading.value_or(TimeOfDay{}));

  int threads = 0;
  if (!ResolveThreads(options.threads, kMostDefaultCloneThreads, threads, reason)) {
    std::fprintf(stderr, "orbclone: %s\n", reason.c_str());
    return kExitUsage;
  }

  EchoConsole console(options.quiet ? nullptr : stdout);
  RunOutcome outcome;
  {
    ProgressBar bar;
    CloneProgress* progress = ::isatty(STDERR_FILENO) ? &bar : nullptr;
    outcome = RunStages(console, clock, options.input_name, options.output_name, options.scheme,
                        options.clone_count, options.count_given, progress, threads);
  }
  std::fflush(stdout);
  if (outcome.asymmetry.found) {
    std::fprintf(stderr, "orbclone: warning: %s: %s\n", Printable(options.input_name).c_str(),
                 CovarianceAsymmetryText(outcome.parameter_count, outcome.asymmetry).c_str());
  }
  if (outcome.end == RunEnd::kWritten) {
    const std::string note = OlderWeightsText(WeightsFileName(options.output_name),
                                              CloneFileName(options.output_name), outcome.older_weights);
    if (!note.empty()) std::fprintf(stderr, "orbclone: note: %s\n", note.c_str());
    std::fprintf(stderr, "orbclone: %s\n", WrittenText(options.output_name, method, outcome.clones, reading).c_str());
    return kExitWritten;
  }
  if (outcome.end == RunEnd::kUsage) {
    std::fprintf(stderr, "orbclone: %s\nTry 'orbclone --help' for more information.\n", outcome.error.c_str());
    return kExitUsage;
  }
  // Every other end (the progress bar never asks to stop, so a stopped run has
  // been stopped otherwise) leaves no clone file of this run.
  std::fprintf(stderr, "orbclone: %s\n", RunEndText(outcome, options.input_name, options.output_name).c_str());
  if (EndedAtTheCovariance(outcome.end)) PrintHint(outcome);
  return kExitFailed;
}
