// Frame index of multi-frame structure files. The indexer reads the file in
// large blocks and only looks at the lines that separate frames (count
// lines, MODEL/ENDMDL, configuration lines); the atom lines are skipped by
// their line ends, so indexing runs at the speed memchr reads memory.
#include "ctrajectory.h"

#include <fcntl.h>     // for open
#include <sys/stat.h>  // for fstat
#include <unistd.h>    // for pread, close

#include <algorithm>  // for min
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>  // for memchr, strerror
#include <mutex>
#include <new>  // for bad_alloc
#include <thread>

#include "cfile.h"
#include "format_table.h"

FrameKind FrameKindOf(FileFormat fmt) {
  const FormatRow* r = FindFormat(fmt);
  return r ? r->frames : FrameKind::single;
}

std::string FrameText::FileLines(const std::string& reason) const {
  // "line N: what", as vornio::LineError writes it.
  if (reason.compare(0, 5, "line ") != 0) return reason;
  size_t i = 5;
  unsigned long n = 0;
  while (i < reason.size() && std::isdigit(static_cast<unsigned char>(reason[i])))
    n = n * 10 + static_cast<unsigned long>(reason[i++] - '0');
  if (i == 5 || i >= reason.size() || reason[i] != ':') return reason;
  // Lines put in front come from the start of the file, where they keep
  // their numbers.
  const unsigned long line = n > prefix_lines ? n - prefix_lines + first_line - 1 : n;
  return vornio::LineError(line, reason.substr(std::min(i + 2, reason.size())));
}

struct CTrajectory::State {
  std::string path;
  FrameKind kind = FrameKind::single;

  mutable std::mutex mutex;  // guards what the indexer publishes
  // Frame k is the bytes [start[k], end[k]) of the file; its first line is
  // line[k].
  std::vector<uint64_t> start, end;
  std::vector<unsigned long> line;
  // What a frame without a header of its own is read with: the XDATCAR
  // header, the CRYST1 line before the first PDB model.
  std::string prefix;
  unsigned long prefix_lines = 0;
  bool stopped = false;
  FrameProblem problem;
  std::vector<FrameProblem> notes;

  std::thread thread;
  std::atomic<bool> cancel{false};
  std::atomic<bool> running{false};
  std::atomic<uint64_t> scanned{0};
  std::atomic<uint64_t> size{0};

  void Publish(size_t frame, uint64_t s, uint64_t e, unsigned long first) {
    std::lock_guard<std::mutex> lock(mutex);
    // A second pass over the file finds the frames of the first again.
    if (frame < start.size()) return;
    // Room first, so that memory running out leaves the three lists alike.
    const size_t n = start.size() + 1;
    start.reserve(n > start.capacity() ? 2 * n : n);
    end.reserve(start.capacity());
    line.reserve(start.capacity());
    start.push_back(s);
    end.push_back(e);
    line.push_back(first);
  }
  void Stop(size_t frame, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    problem = {frame, what};
  }
  void Note(size_t frame, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    // A file with the same fault in every frame needs no thousand notes.
    if (notes.size() < 20) notes.push_back({frame, what});
  }
};

namespace {

// The lines of a file read in blocks through a descriptor, with the file
// offset and number of each line.
class Scanner {
public:
  // Blocks of 4 MiB; a smaller file gets a buffer of its own size.
  Scanner(int fd, uint64_t size, std::atomic<uint64_t>& scanned, const std::atomic<bool>& cancel)
      : fd_(fd),
        scanned_(scanned),
        cancel_(cancel),
        buf_(static_cast<size_t>(std::clamp<uint64_t>(size + 1, 1u << 12, 4u << 20))) {}

  // The next line without its line end (nor a "\r" before it); false at the
  // end of the file or when the index is cancelled.
  bool Next(std::string_view& line) {
    for (;;) {
      const char* from = buf_.data() + pos_;
      const void* nl = pos_ < end_ ? std::memchr(from, '\n', end_ - pos_) : nullptr;
      if (nl || (eof_ && pos_ < end_)) {
        const char* stop = nl ? static_cast<const char*>(nl) : buf_.data() + end_;
        line_start_ = base_ + pos_;
        pos_ = static_cast<size_t>(stop - buf_.data()) + (nl ? 1 : 0);
        ++line_no_;
        line = std::string_view(from, static_cast<size_t>(stop - from));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
      }
      if (!Fill()) return false;
    }
  }

  // Passes over n lines; false (with `skipped` the lines passed) when the
  // file ends first.
  bool Skip(size_t n, size_t& skipped) {
    skipped = 0;
    while (skipped < n) {
      const void* nl = pos_ < end_ ? std::memchr(buf_.data() + pos_, '\n', end_ - pos_) : nullptr;
      if (nl) {
        line_start_ = partial_ ? partial_start_ : base_ + pos_;
        partial_ = false;
        pos_ = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
        ++line_no_;
        ++skipped;
        continue;
      }
      if (eof_ && (pos_ < end_ || partial_)) {  // a last line without its line end
        line_start_ = partial_ ? partial_start_ : base_ + pos_;
        partial_ = false;
        pos_ = end_;
        ++line_no_;
        ++skipped;
        continue;
      }
      // Nothing of a skipped line is kept, however long it is; that part of
      // it was passed is remembered, so that a last line without its line
      // end still counts once the file ends.
      if (!eof_ && pos_ < end_) {
        if (!partial_) partial_start_ = base_ + pos_;
        partial_ = true;
        pos_ = end_;
      }
      if (!Fill() && !(eof_ && partial_)) return false;
    }
    return true;
  }

  // The file ended inside a line longer than a line may be.
  bool TooLong() const { return too_long_; }
  uint64_t LineStart() const { return line_start_; }  // of the line last passed
  uint64_t Offset() const { return base_ + pos_; }    // after it
  unsigned long LineNo() const { return line_no_; }
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }

private:
  // Moves the unread rest to the front and reads the next block after it.
  bool Fill() {
    if (eof_ || Cancelled()) return false;
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      base_ += pos_;
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buf_.size()) {
      // One line longer than a block: a line of a structure file is never
      // near this long, and a file of no line ends must not fill memory.
      if (buf_.size() >= max_line) {
        too_long_ = true;
        return false;
      }
      buf_.resize(buf_.size() * 2);
    }
    ssize_t got;
    do {
      got = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      eof_ = true;
      return end_ > 0;
    }
    end_ += static_cast<size_t>(got);
    scanned_.store(base_ + end_, std::memory_order_relaxed);
    return true;
  }

  static constexpr size_t max_line = vornio::kMaxLineBytes;
  int fd_;
  std::atomic<uint64_t>& scanned_;
  const std::atomic<bool>& cancel_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t base_ = 0;  // file offset of buf_[0]
  uint64_t line_start_ = 0;
  // Skip passed the beginning of a line whose end it has not seen yet.
  bool partial_ = false;
  uint64_t partial_start_ = 0;
  unsigned long line_no_ = 0;
  bool eof_ = false;
  bool too_long_ = false;
};

bool IsBlank(std::string_view line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view FirstWord(std::string_view line) {
  const std::vector<std::string_view> t = vornio::SplitTokens(line.substr(0, 80));
  return t.empty() ? std::string_view() : t[0];
}

std::string Shown(std::string_view line) {
  const std::vector<std::string_view> t = vornio::SplitTokens(line.substr(0, 200));
  if (t.empty()) return "an empty line";
  return vornio::Quote(line.substr(static_cast<size_t>(t[0].data() - line.data())));
}

// The atoms a count line announces; false when it is no count line.
bool CountLine(std::string_view line, size_t& n) {
  const std::vector<std::string_view> t = vornio::SplitTokens(line.substr(0, 200));
  long long v;
  if (t.empty() || !vornio::ParseInteger(t[0], v) || v <= 0 || v > 0xffffffffLL) return false;
  n = static_cast<size_t>(v);
  return true;
}

void IndexXyz(Scanner& sc, CTrajectory::State& s, size_t max_frames) {
  std::string_view line;
  size_t frame = 0;
  unsigned long blank = 0;  // an empty line where a count line belongs
  while (sc.Next(line)) {
    if (IsBlank(line)) {
      if (blank == 0) blank = sc.LineNo();
      continue;  // empty lines at the end of the file are no frame
    }
    if (blank != 0) {
      s.Stop(frame, vornio::LineError(blank, "an empty line where the atom count of the next frame belongs"));
      return;
    }
    const uint64_t start = sc.LineStart();
    const unsigned long first = sc.LineNo();
    size_t n = 0;
    if (!CountLine(line, n)) {
      std::string why = "expected the atom count of the frame, found " + Shown(line);
      if (frame > 0) why += "; the frame before has more atom lines than its count line says";
      s.Stop(frame, vornio::LineError(first, why));
      return;
    }
    size_t skipped = 0;
    if (!sc.Skip(n + 1, skipped)) {
      if (sc.Cancelled()) return;
      const size_t atoms = skipped > 0 ? skipped - 1 : 0;
      s.Stop(frame, vornio::LineError(first, "the frame is cut short: the file ends after " + std::to_string(atoms) +
                                                 " of its " + std::to_string(n) + " atom lines"));
      return;
    }
    s.Publish(frame, start, sc.Offset(), first);
    if (++frame == max_frames) return;
  }
}

void IndexPdb(Scanner& sc, CTrajectory::State& s, size_t max_frames) {
  std::string_view line;
  size_t frame = 0;
  bool in_model = false;
  unsigned long model_line = 0;
  uint64_t span_start = 0;
  unsigned long span_line = 1;
  auto close = [&](uint64_t end) {
    s.Publish(frame, span_start, end, span_line);
    ++frame;
    in_model = false;
  };
  // The header, every line before the first MODEL and the first atom
  // record, goes in front of the later models: they get the cell of its
  // CRYST1 line, and a frame saved alone keeps it. A header of more than
  // 16 MiB gives its last CRYST1 line alone.
  const size_t most_header = size_t(16) << 20;
  std::string header, cryst1;
  unsigned long header_lines = 0;
  bool in_header = true, whole_header = true;
  while (sc.Next(line)) {
    if (in_header) {
      const std::string_view first = FirstWord(line);
      if (first == "MODEL" || first == "ATOM" || first.compare(0, 6, "HETATM") == 0) {
        in_header = false;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.prefix_lines = whole_header ? header_lines : (cryst1.empty() ? 0 : 1);
        s.prefix.swap(whole_header ? header : cryst1);
      } else {
        if (first == "CRYST1") cryst1 = std::string(line) + "\n";
        if (whole_header && header.size() + line.size() < most_header) {
          header.append(line.data(), line.size()).push_back('\n');
          ++header_lines;
        } else if (whole_header) {
          whole_header = false;
          std::string().swap(header);
        }
        continue;
      }
    }
    // Records begin in column 1; the lines between them are passed over.
    if (line.empty() || !(line[0] == 'M' || line[0] == 'E' || line[0] == 'C')) continue;
    const std::string_view word = FirstWord(line);
    if (word == "MODEL") {
      if (in_model) {
        s.Note(frame, vornio::LineError(model_line, "MODEL without ENDMDL; the model ends at the MODEL of line " +
                                                        std::to_string(sc.LineNo())));
        close(sc.LineStart());
        span_start = sc.LineStart();
        span_line = sc.LineNo();
        if (frame == max_frames) return;
      }
      in_model = true;
      model_line = sc.LineNo();
    } else if (in_model && (word == "ENDMDL" || word == "END")) {
      if (word == "END")
        s.Note(frame, vornio::LineError(model_line, "MODEL without ENDMDL; the model ends at the END of line " +
                                                        std::to_string(sc.LineNo())));
      close(sc.Offset());
      span_start = sc.Offset();
      span_line = sc.LineNo() + 1;
      if (frame == max_frames) return;
    }
  }
  if (in_model && !sc.Cancelled())
    s.Stop(frame, vornio::LineError(model_line, "the file ends inside this MODEL, before its ENDMDL"));
}

// "Direct configuration=     3", "Cartesian configuration= 3".
bool IsConfigurationLine(std::string_view line) {
  return line.substr(0, 80).find("configuration") != std::string_view::npos;
}

// A line that starts a coordinate: a digit, a sign or a point.
bool IsCoordinateLine(std::string_view line) {
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  return false;
}

// The header of an XDATCAR, from the comment to the line before the first
// configuration: its lines and the number of atoms its counts announce.
bool ReadXdatcarHeader(Scanner& sc, std::vector<std::string>& lines, size_t& atoms, std::string& why) {
  std::string_view line;
  lines.clear();
  while (sc.Next(line)) {
    if (IsConfigurationLine(line) && lines.size() >= 6) break;
    lines.emplace_back(line);
    if (lines.size() > 8) {
      why = vornio::LineError(sc.LineNo(),
                              "expected a configuration line (\"Direct configuration= 1\") after "
                              "the header");
      return false;
    }
  }
  if (lines.size() < 6 || !IsConfigurationLine(line)) {
    if (!sc.Cancelled()) why = vornio::LineError(sc.LineNo() + 1, "the file ends before its first configuration line");
    return false;
  }
  // The counts are on line 6, or on line 7 after the element symbols.
  const std::vector<std::string_view> sixth = vornio::SplitTokens(lines[5]);
  const size_t counts = !sixth.empty() && !std::isdigit(static_cast<unsigned char>(sixth[0][0])) ? 6 : 5;
  if (counts >= lines.size()) {
    why = vornio::LineError(counts + 1, "expected the atom count of each species");
    return false;
  }
  atoms = 0;
  for (std::string_view t : vornio::SplitTokens(lines[counts])) {
    long long v;
    const bool digits = t.find_first_not_of("0123456789") == std::string_view::npos;
    const bool parsed = vornio::ParseInteger(t, v);
    if (!parsed && !digits) {
      why = vornio::LineError(counts + 1, "atom count " + vornio::Quote(t) + " is not a whole number");
      return false;
    }
    if (parsed && v < 0) {
      why = vornio::LineError(counts + 1, "atom count " + vornio::Quote(t) + " is negative");
      return false;
    }
    if (!parsed || v > 0xffffffffLL) {
      why = vornio::LineError(counts + 1, "atom count " + vornio::Quote(t) + " is too large");
      return false;
    }
    atoms += static_cast<size_t>(v);
  }
  if (atoms == 0) {
    why = vornio::LineError(counts + 1, "the atom counts add up to 0");
    return false;
  }
  return true;
}

// The `atoms` atom lines of frame `frame`'s configuration; false, with the
// state stopped unless cancelled, when they are not all there.
bool SkipConfiguration(Scanner& sc, CTrajectory::State& s, size_t frame, size_t atoms) {
  const unsigned long config = sc.LineNo();
  std::string_view line;
  for (size_t i = 0; i < atoms; ++i) {
    if (!sc.Next(line)) {
      if (!sc.Cancelled())
        s.Stop(frame,
               vornio::LineError(config, "the configuration is cut short: the file ends after " + std::to_string(i) +
                                             " of its " + std::to_string(atoms) + " atom lines"));
      return false;
    }
    if (!IsCoordinateLine(line)) {
      s.Stop(frame, vornio::LineError(sc.LineNo(), "the species counts announce " + std::to_string(atoms) +
                                                       " atoms but the configuration has " + std::to_string(i) +
                                                       " atom lines, then " + Shown(line)));
      return false;
    }
  }
  return true;
}

// The first line after frame `frame`, in `line`; false at the end of the
// file (empty lines may end it) or, with the state stopped, at an empty
// line before more.
bool NextFrameLine(Scanner& sc, CTrajectory::State& s, size_t frame, std::string_view& line) {
  unsigned long blank = 0;
  bool more = false;
  while (sc.Next(line)) {
    if (!IsBlank(line)) {
      more = true;
      break;
    }
    if (blank == 0) blank = sc.LineNo();
  }
  if (!more) return false;
  if (blank != 0) {
    s.Stop(frame + 1, vornio::LineError(blank, "an empty line where the next configuration belongs"));
    return false;
  }
  return true;
}

// A frame's header of its own, begun at `line` (line number `first`): as
// many lines as the first header, then the configuration line, and counts
// that add up to the first frame's atoms. False, with the state stopped
// unless cancelled, when it is not so.
bool SkipFrameHeader(Scanner& sc, CTrajectory::State& s, size_t frame, const std::vector<std::string>& header,
                     size_t atoms, unsigned long first, std::string_view& line) {
  size_t n = header.size();
  std::string counts;
  const std::vector<std::string_view> sixth = vornio::SplitTokens(header[5]);
  const size_t counts_at = !sixth.empty() && !std::isdigit(static_cast<unsigned char>(sixth[0][0])) ? 6 : 5;
  for (size_t i = 1; i <= n; ++i) {
    if (!sc.Next(line)) {
      if (!sc.Cancelled()) s.Stop(frame + 1, vornio::LineError(first, "the file ends inside the header of this frame"));
      return false;
    }
    if (i == counts_at) counts = std::string(line);
    if (i < n && IsConfigurationLine(line)) break;
  }
  if (!IsConfigurationLine(line)) {
    s.Stop(frame + 1, vornio::LineError(sc.LineNo(), "expected a configuration line (\"Direct configuration= " +
                                                         std::to_string(frame + 2) + "\"), found " + Shown(line)));
    return false;
  }
  size_t again = 0;
  for (std::string_view t : vornio::SplitTokens(counts)) {
    long long v;
    if (vornio::ParseInteger(t, v) && v >= 0) again += static_cast<size_t>(v);
  }
  if (again != atoms) {
    s.Stop(frame + 1, vornio::LineError(first + counts_at, "this frame's counts announce " + std::to_string(again) +
                                                               " atoms, the first frame's " + std::to_string(atoms)));
    return false;
  }
  return true;
}

void IndexXdatcar(Scanner& sc, CTrajectory::State& s, size_t max_frames) {
  std::vector<std::string> header;
  size_t atoms = 0;
  std::string why;
  if (!ReadXdatcarHeader(sc, header, atoms, why)) {
    if (!why.empty()) s.Stop(0, why);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.prefix.clear();
    for (const std::string& l : header) s.prefix += l + "\n";
    s.prefix_lines = static_cast<unsigned long>(header.size());
  }
  // Frame 0 begins with the header; a variable cell repeats the header
  // before each configuration, which then belongs to its frame.
  uint64_t start = 0;
  unsigned long first = 1;
  std::string_view line;
  for (size_t frame = 0;; ++frame) {
    if (!SkipConfiguration(sc, s, frame, atoms)) return;
    s.Publish(frame, start, sc.Offset(), first);
    if (frame + 1 == max_frames) return;
    if (!NextFrameLine(sc, s, frame, line)) return;
    start = sc.LineStart();
    first = sc.LineNo();
    if (IsConfigurationLine(line)) continue;
    if (!SkipFrameHeader(sc, s, frame, header, atoms, first, line)) return;
  }
}

void Index(CTrajectory::State& s, size_t max_frames) {
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopped = false;
    s.notes.clear();
  }
  s.scanned = 0;
  const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    s.Stop(0, std::string("cannot open the file: ") + std::strerror(errno));
    return;
  }
  struct stat st;
  s.size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // The indexer may run in a thread of its own, where an exception would
  // end the program: memory running out stops the index with a reason.
  try {
    Scanner sc(fd, s.size, s.scanned, s.cancel);
    switch (s.kind) {
      case FrameKind::xyz: IndexXyz(sc, s, max_frames); break;
      case FrameKind::pdb: IndexPdb(sc, s, max_frames); break;
      case FrameKind::xdatcar: IndexXdatcar(sc, s, max_frames); break;
      case FrameKind::single: break;
    }
    if (sc.TooLong())
      s.Stop(s.start.size(),
             vornio::LineTooLong(sc.LineNo() + 1, vornio::kMaxLineBytes) + "; the frames end before it");
    if (max_frames == 0 && !sc.Cancelled()) s.scanned = s.size.load();
  } catch (const std::bad_alloc&) {
    s.Stop(s.start.size(), "not enough memory to index the frames; they end here");
  }
  ::close(fd);
}

}  // namespace

CTrajectory::CTrajectory() : state_(std::make_unique<State>()) {}

CTrajectory::~CTrajectory() {
  if (state_) StopIndexing();
}

CTrajectory::CTrajectory(CTrajectory&&) noexcept = default;

CTrajectory& CTrajectory::operator=(CTrajectory&& other) noexcept {
  if (this != &other) {
    if (state_) StopIndexing();
    state_ = std::move(other.state_);
  }
  return *this;
}

void CTrajectory::Reset(const std::string& path, FrameKind kind) {
  StopIndexing();
  state_ = std::make_unique<State>();
  state_->path = path;
  state_->kind = kind;
}

const std::string& CTrajectory::Path() const { return state_->path; }

FrameKind CTrajectory::Kind() const { return state_->kind; }

void CTrajectory::IndexNow(size_t max_frames) {
  StopIndexing();
  Index(*state_, max_frames);
}

void CTrajectory::StartIndexing(void (*progress)()) {
  StopIndexing();
  if (state_->kind == FrameKind::single) return;
  State* s = state_.get();
  s->cancel = false;
  s->running = true;
  s->thread = std::thread([s, progress] {
    Index(*s, 0);
    s->running = false;
    if (progress) progress();
  });
}

void CTrajectory::StopIndexing() {
  if (!state_ || !state_->thread.joinable()) return;
  state_->cancel = true;
  state_->thread.join();
  state_->cancel = false;
  state_->running = false;
}

bool CTrajectory::IsIndexing() const { return state_->running.load(); }

size_t CTrajectory::FrameCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->start.size();
}

double CTrajectory::Progress() const {
  const uint64_t size = state_->size.load();
  if (size == 0) return IsIndexing() ? 0.0 : 1.0;
  const double p = static_cast<double>(state_->scanned.load()) / static_cast<double>(size);
  return p > 1.0 ? 1.0 : p;
}

bool CTrajectory::Stopped(FrameProblem& problem) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopped) problem = state_->problem;
  return state_->stopped;
}

std::vector<FrameProblem> CTrajectory::Notes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->notes;
}

bool CTrajectory::ReadFrameText(size_t k, FrameText& out, std::string& error) const {
  const State& s = *state_;
  uint64_t from, to;
  std::string prefix;
  unsigned long prefix_lines;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (k >= s.start.size()) {
      error = "the frame is not indexed";
      return false;
    }
    from = s.start[k];
    to = s.end[k];
    out.first_line = s.line[k];
    prefix = s.prefix;
    prefix_lines = s.prefix_lines;
  }
  const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  // A file cut shorter since it was indexed (a simulation started over)
  // must not be read past its end.
  const char* const shrunk =
      "the file is shorter than when its frames were indexed (it changed on disk); "
      "Reload to index it again";
  struct stat st;
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < to) {
    ::close(fd);
    error = shrunk;
    return false;
  }
  std::string span(static_cast<size_t>(to - from), '\0');
  size_t got = 0;
  while (got < span.size()) {
    const ssize_t n = ::pread(fd, span.data() + got, span.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < span.size()) {
    error = shrunk;
    return false;
  }
  // Frames after the first lack what the start of the file gave the first:
  // an XDATCAR configuration its header, a PDB model the header's CRYST1.
  bool with_prefix = k > 0 && !prefix.empty();
  if (with_prefix && s.kind == FrameKind::xdatcar) {
    const size_t nl = span.find('\n');
    with_prefix = IsConfigurationLine(std::string_view(span).substr(0, nl));
  }
  if (with_prefix) {
    out.text = prefix + span;
    out.prefix_lines = prefix_lines;
  } else {
    out.text.swap(span);
    out.prefix_lines = 0;
  }
  return true;
}
