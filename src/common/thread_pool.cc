#include "common/thread_pool.h"

#include <new>
#include <system_error>
#include <utility>

namespace addon {

ThreadPool& ThreadPool::Shared() {
  // Never destroyed. Its threads are joined at each environment's cleanup
  // (EndIdleThreads), after that environment's calls have all returned; at
  // process exit nothing waits for them: they end with the process (on
  // Windows the system has ended them before the static destructors run, and
  // a lock one of them held would never be given back).
  alignas(ThreadPool) static unsigned char storage[sizeof(ThreadPool)];
  static ThreadPool* const pool = ::new (static_cast<void*>(storage)) ThreadPool();
  return *pool;
}

ThreadPool::~ThreadPool() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  tasks_.clear();
  work_.notify_all();
  std::list<std::thread> all;
  all.splice(all.end(), threads_);
  all.splice(all.end(), retired_);
  lock.unlock();
  for (std::thread& thread : all) thread.join();
}

void ThreadPool::Group::Run(std::function<void()> task) {
  ThreadPool& pool = pool_;
  std::unique_lock<std::mutex> lock(pool.mutex_);
  if (pool.stopping_) return;
  pool.JoinRetired(lock);
  pool.tasks_.push_back({this, std::move(task)});
  ++running_;
  if (pool.idle_ >= pool.tasks_.size() || pool.threads_.size() >= kMostThreads) {
    pool.work_.notify_one();
    return;
  }
  pool.threads_.emplace_back();
  const auto self = std::prev(pool.threads_.end());
  try {
    *self = std::thread([&pool, self] { pool.Serve(self); });
  } catch (const std::system_error&) {
    // No thread to be had: the task waits for one that is, or is dropped
    // when its group finishes (the walk does its work itself then).
    pool.threads_.erase(self);
  }
}

void ThreadPool::Group::Finish() {
  ThreadPool& pool = pool_;
  std::unique_lock<std::mutex> lock(pool.mutex_);
  for (auto task = pool.tasks_.begin(); task != pool.tasks_.end();) {
    if (task->group == this) {
      task = pool.tasks_.erase(task);
      --running_;
    } else {
      ++task;
    }
  }
  pool.done_.wait(lock, [this] { return running_ == 0; });
}

void ThreadPool::Serve(std::list<std::thread>::iterator self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    const std::size_t sent_away = end_idle_;
    const bool woken = work_.wait_for(
        lock, kIdleTime, [&] { return stopping_ || !tasks_.empty() || end_idle_ != sent_away; });
    --idle_;
    if (sent_away != end_idle_ && stale_idle_ > 0) --stale_idle_;
    done_.notify_all();
    if (stopping_) return;  // the destructor joins it
    if (!woken || tasks_.empty()) break;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task.work();
    task.work = nullptr;  // what the task holds goes before its group learns it is done
    lock.lock();
    --task.group->running_;
    done_.notify_all();
  }
  // Idle too long, or sent away: joined by the next one to take the lock.
  retired_.splice(retired_.end(), threads_, self);
  done_.notify_all();
}

void ThreadPool::JoinRetired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  std::list<std::thread> retired;
  retired.swap(retired_);
  lock.unlock();
  for (std::thread& thread : retired) thread.join();
  lock.lock();
}

void ThreadPool::EndIdleThreads() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++end_idle_;
  stale_idle_ = idle_;  // those idle now; threads that come to idle later stay
  work_.notify_all();
  done_.wait(lock, [this] { return stale_idle_ == 0 || stopping_; });
  JoinRetired(lock);
}

std::size_t ThreadPool::thread_count() {
  std::unique_lock<std::mutex> lock(mutex_);
  JoinRetired(lock);
  return threads_.size();
}

}  // namespace addon
