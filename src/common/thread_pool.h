// The process's one pool of native threads for work that a call hands out
// (the promise forms' parallel extraction walk). Threads start when work
// comes and none is idle, at most kMostThreads of them; a thread that finds
// no work for kIdleTime ends. Work is handed out in groups: a group's owner
// waits for all of its tasks before it goes, and a task not started by
// then is dropped, so a task never outlives what it works on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace addon {

class ThreadPool {
 public:
  static constexpr std::size_t kMostThreads = 64;
  static constexpr std::chrono::seconds kIdleTime{5};

  // The process's pool: made on first use, never destroyed.
  static ThreadPool& Shared();

  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Drops the tasks not started, waits for those running, joins every thread.
  ~ThreadPool();

  class Group {
   public:
    explicit Group(ThreadPool& pool) : pool_(pool) {}
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group() { Finish(); }

    void Run(std::function<void()> task);
    // Drops the tasks that have not started and waits for the others.
    void Finish();

   private:
    friend class ThreadPool;
    ThreadPool& pool_;
    std::size_t running_ = 0;  // guarded by the pool's mutex
  };

  // Ends the threads that are idle now and joins them (an environment's
  // cleanup); threads at work end after their idle time.
  void EndIdleThreads();

  // Threads alive now, for tests.
  std::size_t thread_count();

 private:
  struct Task {
    Group* group;
    std::function<void()> work;
  };

  void Serve(std::list<std::thread>::iterator self);
  void JoinRetired(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable work_;  // a task, a stop, or a call to end idle threads
  std::condition_variable done_;  // a group's task ended, or an idle thread left
  std::deque<Task> tasks_;
  std::list<std::thread> threads_;
  std::list<std::thread> retired_;  // ended, to be joined
  std::size_t idle_ = 0;
  std::size_t end_idle_ = 0;    // bumped to send the idle threads away
  std::size_t stale_idle_ = 0;  // of the idle threads sent away, those still waiting
  bool stopping_ = false;
};

}  // namespace addon
