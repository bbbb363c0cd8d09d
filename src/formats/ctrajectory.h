// The frames of a file that holds several structures one after the other
// (XYZ blocks, PDB models, XDATCAR configurations): an index of where each
// frame starts, built in the background, and the text of one frame read
// when it is wanted. Only the index and the frame asked for are in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_format.h"

// How the frames of a file follow each other.
enum class FrameKind {
  single,   // one structure; nothing to index
  xyz,      // count line, comment, atom lines; again and again
  pdb,      // MODEL ... ENDMDL
  xdatcar,  // header, then "Direct configuration= k" and the atom lines
};

// The frame kind of a format (its row of the format table).
FrameKind FrameKindOf(FileFormat fmt);

// What stopped the index, or what it noticed and passed over: `frame` is
// the frame concerned (counted from 0), `what` the reason ("line 12: ...").
struct FrameProblem {
  size_t frame = 0;
  std::string what;
};

// One frame as its format's reader reads it: the bytes of the frame, with
// the lines it shares with the start of the file (an XDATCAR header, the
// header of a PDB file) put in front.
struct FrameText {
  std::string text;
  unsigned long prefix_lines = 0;  // lines put in front of the frame's own
  unsigned long first_line = 1;    // line of the file the frame's own begin with
  // A reader's "line N: ..." turned into the line of the file.
  std::string FileLines(const std::string& reason) const;
};

class CTrajectory {
public:
  CTrajectory();
  ~CTrajectory();
  CTrajectory(CTrajectory&&) noexcept;
  CTrajectory& operator=(CTrajectory&&) noexcept;

  // Forgets any index (stopping its indexer) and takes `path` of `kind`;
  // nothing is read yet.
  void Reset(const std::string& path, FrameKind kind);
  const std::string& Path() const;
  FrameKind Kind() const;

  // Indexes in the calling thread until `max_frames` frames are known or
  // the file ends (0: to the end).
  void IndexNow(size_t max_frames = 0);
  // Indexes in a thread of its own; `progress` (may be empty) is called from
  // that thread now and then and once at the end, so a window can wake up.
  void StartIndexing(void (*progress)() = nullptr);
  // Stops the indexer and waits for it; the frames found so far stay.
  void StopIndexing();

  bool IsIndexing() const;
  // Frames known so far (all of them once indexing is over).
  size_t FrameCount() const;
  // Share of the file indexed, 0 to 1.
  double Progress() const;
  // Why indexing stopped before the end of the file (a frame cut short, a
  // count line that lies); false while it has not, or went to the end.
  bool Stopped(FrameProblem& problem) const;
  // What indexing passed over (a MODEL without its ENDMDL), oldest first.
  std::vector<FrameProblem> Notes() const;

  // The text of frame k. False with the reason when k is not indexed, the
  // file cannot be read, or it is shorter than the index says (it changed
  // on disk since: read again to index it anew).
  bool ReadFrameText(size_t k, FrameText& out, std::string& error) const;

  struct State;

private:
  std::unique_ptr<State> state_;
};
