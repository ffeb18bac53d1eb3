#include "run/export_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/elements.h"
#include "core/exit_status.h"
#include "core/out_of_memory.h"
#include "core/printable.h"
#include "core/real_slot.h"
#include "input/number_parse.h"
#include "orbit/conic_columns.h"
#include "output/export_text.h"
#include "platform/output_file.h"
#include "platform/standard_descriptors.h"
#include "run/clone_file_load.h"
#include "run/parallel_blocks.h"
#include "run/state_conversion.h"
#include "run/thread_count.h"

namespace {

constexpr int kE = static_cast<int>(VariedParameter::kE);
constexpr int kQ = static_cast<int>(VariedParameter::kQ);
constexpr int kTp = static_cast<int>(VariedParameter::kTp);
constexpr int kNode = static_cast<int>(VariedParameter::kNode);
constexpr int kW = static_cast<int>(VariedParameter::kW);
constexpr int kI = static_cast<int>(VariedParameter::kI);

// The line of record k in a fault: "'X.KRT': record 12 (line 50, 'kle12      009900')".
std::string RecordText(const std::string& shown, std::int64_t k, const std::string& name) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on a chain of + here.
  std::string text = shown;
  text += ": record ";
  text += std::to_string(k);
  text += " (line ";
  text += std::to_string(2 + 4 * k);
  text += ", '";
  text += Printable(name);
  text += "')";
  return text;
}

// Where the text goes: standard output, or a file written through a temporary
// (or straight into it: a device, a FIFO, one of the process's descriptors).
class ExportSink {
 public:
  ExportSink(const std::optional<std::string>& path, std::FILE* out) : out_(out) {
    if (path && *path != "-") path_ = *path;
  }
  bool to_file() const { return !path_.empty(); }
  std::string shown() const { return to_file() ? Printable(path_) : std::string("standard output"); }
  // Whether what is written is seen at once and cannot be taken back on a
  // failure (standard output, a device or FIFO), unlike a file put in place
  // only when complete.
  bool streams() const { return !to_file() || file_.direct(); }
  // A standard output that was closed when the program started holds /dev/null:
  // writing there would lose the text and report success.
  bool Usable(std::string& error) const {
    if (to_file() || !StandardDescriptorWasClosed(::fileno(out_))) return true;
    error = std::strerror(EBADF);
    return false;
  }
  bool Open(std::string& error) { return !to_file() || file_.Open(path_, LinkPolicy::kFollowLink, error); }
  bool Write(const std::string& text, std::string& error) {
    if (text.empty()) return true;
    if (to_file()) {
      if (file_.Write(text.data(), text.size(), error)) return true;
      if (error.empty()) error = "write failed";
      return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) == text.size()) return true;
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // Puts the file in place, or flushes standard output; with `beside`, the files
  // written beside it, as one: they first, it last, and on a failure none of
  // them, the older files as they were (OutputFile::CommitSet). False with
  // `failed` the file whose step failed: 1-based among `beside`, or 0 for its own.
  bool Finish(const std::vector<OutputFile*>& beside, std::string& error, std::size_t& failed) {
    failed = 0;
    if (!beside.empty()) {
      std::vector<OutputFile*> files = beside;
      if (to_file()) files.push_back(&file_);
      int step = 0;
      if (!OutputFile::CommitSet(files, error, step)) {
        failed = static_cast<std::size_t>(step) <= beside.size() ? static_cast<std::size_t>(step) : 0;
        return false;
      }
      if (to_file()) return true;
    } else if (to_file()) {
      return file_.Commit(error);
    }
    errno = 0;
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
      error = std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    return true;
  }
  void Abandon() { file_.Abandon(); }

 private:
  std::FILE* out_;
  std::string path_;
  OutputFile file_;
};

// Whether the output would be an input itself, the clone file or the solution's
// input file (the same device and inode: its name, ./NAME, a link to it, a hard
// link, or standard output redirected to it): writing it would replace or grow a
// file being read, or lose the one the clone file was made from.
bool OutputIsTheInput(const struct stat& input, const std::optional<std::string>& path, std::FILE* out) {
  if (!S_ISREG(input.st_mode)) return false;
  struct stat output;
  const bool known = path && *path != "-" ? ::stat(path->c_str(), &output) == 0 : ::fstat(::fileno(out), &output) == 0;
  return known && output.st_dev == input.st_dev && output.st_ino == input.st_ino;
}

// The export's blocks: the clone file's chunks (about 1 MiB each), each read,
// parsed, converted (for a format that needs states), checked and formatted by
// whichever thread takes it, into rooms of that thread's own and a text of the
// block's slot. Every record goes through the same functions as on one thread,
// so every thread count gives the same bytes.
class ExportBlocks {
 public:
  ExportBlocks(const CloneFileLoad& load, const ExportFormat& format, const ExportContext& context, std::size_t threads,
               std::size_t slots)
      : load_(load), shape_(load.shape()), format_(format), context_(context), rooms_(threads), texts_(slots),
        faults_(shape_.chunks.size()) {
    // Each record: the values' 16-byte slots, the code, then the name's bytes.
    for (int j = 0; j < kCloneValues; ++j) layout_.value[j] = static_cast<std::size_t>(j) * kRealSlotBytes;
    layout_.code = kCloneValues * kRealSlotBytes;
    layout_.name = layout_.code + sizeof(std::int32_t);
    layout_.name_width = shape_.name_width;
    layout_.name_as_bytes = true;
    layout_.stride = (layout_.name + shape_.name_width + 15) / 16 * 16;
    for (std::size_t c = 0; c < shape_.chunks.size(); ++c) {
      most_records_ = std::max(most_records_, static_cast<std::size_t>(shape_.ChunkRecords(c)));
    }
    largest_bytes_ = static_cast<std::size_t>(load.LargestChunkBytes());
  }

  std::size_t blocks() const { return shape_.chunks.size(); }
  // Chunk c on thread t: read, converted and checked, and with `text` formatted
  // into it (without: checked only). False with the chunk's first fault kept.
  bool Run(std::size_t c, std::size_t t, std::string* text) {
    Room& room = rooms_[t];
    if (!room.bytes) {
      room.bytes.reset(new char[largest_bytes_]);
      room.records.reset(new char[most_records_ * layout_.stride]);
      if (format_.needs_states) room.states.resize(most_records_);
    }
    if (!load_.ReadChunk(c, layout_, room.records.get(), room.bytes.get(), faults_[c])) return false;
    const std::size_t count = static_cast<std::size_t>(shape_.ChunkRecords(c));
    const std::int64_t first = shape_.chunks[c].first_record;
    const char* records = room.records.get();
    if (format_.needs_states) {
      const auto column = [&](int j) {
        return RealColumn{reinterpret_cast<const std::byte*>(records) + layout_.value[j],
                          static_cast<std::ptrdiff_t>(layout_.stride)};
      };
      const ElementColumns in{column(kE), column(kQ), column(kTp), column(kNode), column(kW), column(kI)};
      CartesianState* s = room.states.data();
      const MutableStateColumns to{MutableColumnOf(s, &CartesianState::x),  MutableColumnOf(s, &CartesianState::y),
                                   MutableColumnOf(s, &CartesianState::z),  MutableColumnOf(s, &CartesianState::vx),
                                   MutableColumnOf(s, &CartesianState::vy), MutableColumnOf(s, &CartesianState::vz)};
      std::size_t refused = 0;
      std::int32_t status = 0;
      StatesFromElements(0, count, in, context_.epoch, context_.gm, context_.frame, to, refused, status);
      if (status != 0) {
        Fill(room, refused, first);
        faults_[c] = RecordText(load_.shown(), first + static_cast<std::int64_t>(refused), room.record.name) + ": " +
                     ElementsFaultText(ElementsAt(in, refused));
        return false;
      }
    }
    if (text != nullptr) text->clear();
    for (std::size_t k = 0; k < count; ++k) {
      Fill(room, k, first);
      std::string why;
      if (format_.record_check != nullptr && !format_.record_check(room.record, context_, why)) {
        faults_[c] = RecordText(load_.shown(), room.record.index, room.record.name) + ": " + why;
        return false;
      }
      if (text != nullptr) format_.record(*text, room.record, context_);
    }
    return true;
  }
  std::string& text(std::size_t slot) { return texts_[slot]; }
  const std::string& fault(std::size_t c) const { return faults_[c]; }

 private:
  // What one thread keeps for itself: the chunk's bytes, its records, their
  // states, and the record the format sees.
  struct Room {
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<char[]> records;
    std::vector<CartesianState> states;
    ExportRecord record;
  };

  // Record k of the chunk (first: its first record's index) as the formats see it.
  void Fill(Room& room, std::size_t k, std::int64_t first) const {
    const char* p = room.records.get() + k * layout_.stride;
    ExportRecord& record = room.record;
    record.index = first + static_cast<std::int64_t>(k);
    const char* name = p + layout_.name;
    record.name.assign(name, ::strnlen(name, layout_.name_width));  // the padding of a shorter name
    std::memcpy(&record.code, p + layout_.code, sizeof record.code);
    for (int j = 0; j < kCloneValues; ++j) record.values[j] = LoadReal(p + layout_.value[j]);
    record.state = format_.needs_states ? &room.states[k] : nullptr;
  }

  const CloneFileLoad& load_;
  const CloneFileShape& shape_;
  const ExportFormat& format_;
  const ExportContext& context_;
  CloneRecordLayout layout_;
  std::size_t most_records_ = 0;
  std::size_t largest_bytes_ = 1;
  std::vector<Room> rooms_;          // thread t's, touched by it alone
  std::vector<std::string> texts_;   // slot s's, by the thread that makes its block, then by the writer
  std::vector<std::string> faults_;  // chunk c's, by the thread that runs it
};

// The files a row writes beside its own under --output-dir, each through a
// temporary of its own, put in place with the row's file at the end.
struct BesideFiles {
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<OutputFile>> files;

  // Opens and writes every file (`companions`' texts, paths[k] each); false with
  // `where` (the file) and the reason.
  bool Write(const std::vector<ExportCompanion>& companions, std::string& where, std::string& error) {
    for (std::size_t k = 0; k < companions.size(); ++k) {
      OutputFile& file = *files[k];
      const std::string& text = companions[k].text;
      if (!file.Open(paths[k], LinkPolicy::kFollowLink, error) || !file.Write(text.data(), text.size(), error)) {
        where = Printable(paths[k]);
        if (error.empty()) error = "write failed";
        return false;
      }
    }
    return true;
  }
  std::vector<OutputFile*> pointers() const {
    std::vector<OutputFile*> all;
    for (const std::unique_ptr<OutputFile>& file : files) all.push_back(file.get());
    return all;
  }
};

int Export(const ExportOptions& options, int threads, std::FILE* out, std::FILE* err) {
  const ExportFormat& format = *options.format;
  std::string error;
  ExportSolution solution;  // a row's solution (--input), read before the clone file
  struct stat solution_file = {};
  if (format.needs_solution) {
    const std::string input = options.input_path.value_or("");
    if (!ReadExportSolution(input, options.gm, options.frame, solution, error)) {
      std::fprintf(err, "orbclone: %s\n", error.c_str());
      return kExitFailed;
    }
    if (::stat(input.c_str(), &solution_file) != 0) solution_file = {};
  }
  const bool from_standard_input = options.clone_file == "-";
  CloneFileLoad load(ParseNumber);
  const CloneLoadEnd surveyed = from_standard_input ? load.SurveyStandardInput(threads, {}, error)
                                                    : load.Survey(options.clone_file, threads, {}, error);
  if (surveyed != CloneLoadEnd::kDone) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::string& shown = load.shown();
  OutputFolder folder;  // --output-dir: made when missing, removed again if nothing comes of it
  ExportSink sink(options.output_path, out);
  // Whether writing `path` (shown as `what`) would lose an input; then said so.
  const auto loses_an_input = [&](const std::string& what, const std::optional<std::string>& path) {
    if (OutputIsTheInput(load.opened(), path, out)) {
      std::fprintf(err, "orbclone: cannot write %s: it is the clone file %s itself, which would be lost\n",
                   what.c_str(), shown.c_str());
      return true;
    }
    if (format.needs_solution && OutputIsTheInput(solution_file, path, out)) {
      std::fprintf(err, "orbclone: cannot write %s: it is the input file '%s' itself, which would be lost\n",
                   what.c_str(), Printable(solution.source).c_str());
      return true;
    }
    return false;
  };
  if (loses_an_input(sink.shown(), options.output_path)) return kExitFailed;
  const CloneFileShape& shape = load.shape();
  ExportContext context;
  context.options = &options;
  context.solution = format.needs_solution ? &solution : nullptr;
  context.source = from_standard_input ? std::string("standard input") : options.clone_file;
  context.count = static_cast<std::size_t>(shape.records);
  context.epoch = shape.epoch;
  context.gm = options.gm;
  context.frame = options.frame;
  context.forces = shape.forces;
  const Real epoch = context.epoch;
  if (format.needs_epoch && !std::isfinite(epoch) && context.count > 0) {
    std::fprintf(err, "orbclone: %s: line 1: the epoch is %s, not a Julian date\n", shown.c_str(),
                 std::isnan(epoch) ? "nan" : ExactNumberText(epoch).c_str());
    return kExitFailed;
  }
  if (format.file_check != nullptr) {
    const std::string why = format.file_check(context);
    if (!why.empty()) {
      std::fprintf(err, "orbclone: %s %s\n", shown.c_str(), why.c_str());
      return kExitFailed;
    }
  }
  // --output-dir: the files beside the row's own, each checked as it is; the
  // folder made, then they are written before the first record (their texts are
  // the context's), to temporaries put in place only with the row's own file.
  std::vector<ExportCompanion> companions;
  if (options.output_dir && format.companions != nullptr) companions = format.companions(context);
  BesideFiles beside;
  for (const ExportCompanion& file : companions) {
    beside.paths.push_back(*options.output_dir + "/" + file.name);
    beside.files.push_back(std::make_unique<OutputFile>());
    if (loses_an_input(Printable(beside.paths.back()), beside.paths.back())) return kExitFailed;
  }
  if (options.output_dir && !folder.Make(*options.output_dir, error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", Printable(*options.output_dir).c_str(), error.c_str());
    return kExitFailed;
  }
  if (!sink.Usable(error) || !sink.Open(error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", sink.shown().c_str(), error.c_str());
    return kExitFailed;
  }
  std::string where;
  if (!beside.Write(companions, where, error)) {
    std::fprintf(err, "orbclone: cannot write %s: %s\n", where.c_str(), error.c_str());
    return kExitFailed;
  }

  // The blocks' slots: with threads, twice as many as threads and two more, so
  // that while the writer makes a block of its own the others go on (about 1 MB
  // of text each, besides each thread's rooms of about 2 MB).
  const std::size_t slots = threads > 1 ? 2 * static_cast<std::size_t>(threads) + 2 : 1;
  ExportBlocks blocks(load, format, context, static_cast<std::size_t>(threads), slots);
  // The fault that ended the work at block `failed` (ForEachBlock's lowest): a
  // file that changed meanwhile says so first, as every read of it does.
  const auto fail = [&](std::size_t failed, const std::string& write_error) {
    sink.Abandon();
    if (!write_error.empty()) {
      std::fprintf(err, "orbclone: cannot write %s: %s\n", sink.shown().c_str(), write_error.c_str());
    } else {
      const std::string why = !load.Unchanged() || failed == kNoBlock ? load.ChangedText() : blocks.fault(failed);
      std::fprintf(err, "orbclone: %s\n", why.c_str());
    }
    return kExitFailed;
  };

  // Output that is seen as it is written (standard output, a FIFO, a device)
  // gets nothing unless every record can be written: they are read, converted
  // and checked once first, on every core, without their text. A file is put in
  // place only when complete, so its records are checked as they are written.
  if (sink.streams()) {
    const BlocksOutcome checked = ForEachBlock(
        blocks.blocks(), threads, [&](std::size_t c, std::size_t t) { return blocks.Run(c, t, nullptr); }, {});
    if (!checked.done() || !load.Unchanged()) return fail(checked.failed, std::string());
  }
  std::string header;
  format.header(header, context);
  std::string write_error;
  if (!sink.Write(header, write_error)) return fail(kNoBlock, write_error);
  const BlocksOutcome written = ForEachBlockInOrder(
      blocks.blocks(), threads, slots,
      [&](std::size_t c, std::size_t s, std::size_t t) { return blocks.Run(c, t, &blocks.text(s)); },
      [&](std::size_t, std::size_t s) { return sink.Write(blocks.text(s), write_error); }, {});
  if (!written.done() || !load.Unchanged()) return fail(written.failed, write_error);
  std::size_t failed_file = 0;
  if (!sink.Finish(beside.pointers(), error, failed_file)) {
    if (failed_file == 0) return fail(kNoBlock, error);
    std::fprintf(err, "orbclone: cannot write %s: %s\n", Printable(beside.paths[failed_file - 1]).c_str(),
                 error.c_str());
    return kExitFailed;
  }
  folder.Keep();
  for (const std::string& line : format.summary(context, sink.shown())) {
    std::fprintf(err, "orbclone: %s\n", line.c_str());
  }
  return kExitWritten;
}

}  // namespace

// from_chars ignores the locale and takes no leading space or plus sign. The whole text must be
// used up: "2.9e-4x" stops at the x and is refused. A value out of range comes back as an error
// code.
bool ParseGm(std::string_view text, Real& gm) {
  Real value = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  // from_chars also reads "inf" and "nan", so these are turned away here along with zero and
  // negative numbers.
  if (!std::isfinite(value) || !(value > 0)) return false;
  gm = value;
  return true;
}

int ExportCommand(const ExportOptions& options, std::FILE* out, std::FILE* err) {
  int threads = 0;
  std::string error;
  // The work is the records' text, which every CPU shares: all of them by default.
  if (!ResolveThreads(options.threads, kMaxCloneThreads, threads, error)) {
    std::fprintf(err, "orbclone: %s\n", error.c_str());
    return kExitUsage;
  }
  try {
    return Export(options, threads, out, err);
  } catch (const std::bad_alloc&) {
    // Every thread has ended and the temporary is gone by now; an older file is
    // as it was. The memory is the threads' rooms and the blocks' texts.
    const std::string shown = options.clone_file == "-" ? std::string("standard input") : Printable(options.clone_file);
    throw OutOfMemory("out of memory: could not allocate the memory to export " + shown +
                      (threads > 1 ? " on " + std::to_string(threads) + " threads (fewer threads, --threads N, need less)"
                                   : std::string()));
  }
}
