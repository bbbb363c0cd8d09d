// The tile pool: one job at a time, tiles handed out by an atomic counter.
#include "tile_pool.h"

#include <sched.h>  // for sched_getaffinity

#include <algorithm>

int TilePool::AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TilePool::TilePool(int threads) {
  const int n = threads > 0 ? threads : AvailableCores();
  // The calling thread works too.
  for (int t = 1; t < n; ++t) workers_.emplace_back([this, t] { Work(t); });
}

TilePool::~TilePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& w : workers_) w.join();
}

void TilePool::Share(int thread) {
  for (;;) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return;
    const size_t tile = next_.fetch_add(1, std::memory_order_relaxed);
    if (tile >= tiles_) return;
    (*work_)(tile, thread);
  }
}

void TilePool::Work(int thread) {
  unsigned long long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || job_ != seen; });
      if (quit_) return;
      seen = job_;
    }
    Share(thread);
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) done_.notify_all();
  }
}

void TilePool::Run(size_t tiles, const std::function<void(size_t, int)>& work, const std::atomic<bool>* stop) {
  if (tiles == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    stop_ = stop;
    tiles_ = tiles;
    next_.store(0, std::memory_order_relaxed);
    // Every worker takes part in every job, so the job (and what it points
    // to) outlives the last of them.
    busy_ = static_cast<int>(workers_.size());
    ++job_;
  }
  wake_.notify_all();
  Share(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  work_ = nullptr;
  stop_ = nullptr;
}
