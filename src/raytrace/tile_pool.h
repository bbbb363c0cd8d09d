// A pool of worker threads that share out the tiles of a picture: each
// worker takes the next tile number until none is left. The threads stay
// for the pool's life, so a frame costs no thread start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TilePool {
public:
  // `threads` workers; 0 or fewer: one per core the machine has.
  explicit TilePool(int threads = 0);
  ~TilePool();
  TilePool(const TilePool&) = delete;
  TilePool& operator=(const TilePool&) = delete;

  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls work(tile, thread) once for every tile in [0, tiles), spread over
  // the workers and the calling thread (thread numbers 0 .. Threads() - 1),
  // and returns when all are done. `work` may be called from every thread
  // at once. When `stop` turns true the tiles not yet begun are skipped.
  void Run(size_t tiles, const std::function<void(size_t tile, int thread)>& work,
           const std::atomic<bool>* stop = nullptr);

  // The cores this process may run on.
  static int AvailableCores();

private:
  void Work(int thread);
  void Share(int thread);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  // The current job, and how far it has gone.
  const std::function<void(size_t, int)>* work_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  size_t tiles_ = 0;
  std::atomic<size_t> next_{0};
  unsigned long long job_ = 0;
  int busy_ = 0;
  bool quit_ = false;
};
