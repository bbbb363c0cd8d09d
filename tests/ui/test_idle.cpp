// The frame loop's choice between drawing at once and sleeping, from the
// state it sees between two frames.
#include <gtest/gtest.h>

#include "frame_loop.h"

namespace {

TEST(IdleWait, DrawsWhileInputSettlesAndSleepsOtherwise) {
  VornWaitState quiet;
  quiet.frames_since_event = 100;
  quiet.seconds_since_event = 10.0;
  EXPECT_EQ(VornWaitDecision(quiet), VornWait::event);

  struct Case {
    const char* what;
    VornWaitState state;
    VornWait expected;
  };
  auto with = [&](auto change) {
    VornWaitState s = quiet;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"pie open, no input", with([](VornWaitState& s) { s.pie_open = true; }), VornWait::event},
      {"pie open while indexing", with([](VornWaitState& s) { s.pie_open = s.indexing = true; }), VornWait::progress},
      {"pie just opened", with([](VornWaitState& s) { s.pie_open = true, s.frames_since_event = 1; }), VornWait::none},
      {"key or button held", with([](VornWaitState& s) { s.held = true; }), VornWait::none},
      {"closing", with([](VornWaitState& s) { s.closing = true; }), VornWait::none},
      {"playback", with([](VornWaitState& s) { s.animating = true; }), VornWait::next_frame},
      {"indexing", with([](VornWaitState& s) { s.indexing = true; }), VornWait::progress},
      {"few frames since an event", with([](VornWaitState& s) { s.frames_since_event = 3; }), VornWait::none},
      {"an event just now", with([](VornWaitState& s) { s.seconds_since_event = 0.1; }), VornWait::none},
  };
  for (const Case& c : cases) EXPECT_EQ(VornWaitDecision(c.state), c.expected) << c.what;
}

}  // namespace
