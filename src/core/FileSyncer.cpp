/*
 * Makes named files and folders durable, on the calling thread through RunSyncJob or on a worker
 * thread that calls it. Submit leaves a job for Work, which stores the numbered result and posts
 * Deliver to the owner's thread; Finish waits for that result and delivers it itself. Job number
 * and stored result together keep a job from being delivered twice.
 */
#include "core/FileSyncer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/RegularFile.h"

namespace hl {

int RealSyncCall(int fd, bool folder) {
  return folder ? ::fsync(fd) : ::fdatasync(fd);
}

SyncResult RunSyncJob(SyncJob job, const SyncCall& sync) {
  SyncResult result;
  // A failure is recorded and the loop goes on, so one bad path does not keep the others from
  // being synced.
  for (const std::string& file : job.files) {
    const int fd = OpenRegularFile(file);
    if (fd < 0) {
      result.failures.push_back({file, errno == EINVAL ? "not a regular file" : ErrorText(errno)});
      continue;
    }
    if (sync(fd, false) != 0) result.failures.push_back({file, ErrorText(errno)});
    ::close(fd);
  }
  for (const std::string& folder : job.folders) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      result.failures.push_back({folder, ErrorText(errno)});
      continue;
    }
    if (sync(fd, true) != 0) result.failures.push_back({folder, ErrorText(errno)});
    ::close(fd);
  }
  result.job = std::move(job);
  return result;
}

// worker_ is declared last in the class, so the mutex, flags and condition exist before the thread
// uses them.
ThreadSyncer::ThreadSyncer(Poster post, SyncCall sync)
    : post_(std::move(post)), sync_(std::move(sync)), worker_([this] { Work(); }) {}

// A running job is finished before the join; one not yet picked up is dropped, since Work checks
// stop_ first. Deliveries still queued find alive_ gone and do nothing.
ThreadSyncer::~ThreadSyncer() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void ThreadSyncer::Submit(SyncJob job, Done done) {
  busy_ = true;
  done_ = std::move(done);
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    has_job_ = true;
    ++submitted_;
  }
  wake_.notify_all();
}

void ThreadSyncer::Work() {
  for (;;) {
    SyncJob job;
    std::uint64_t number = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || has_job_; });
      if (stop_) return;
      job = std::move(job_);
      has_job_ = false;
      number = submitted_;
    }
    auto result = std::make_shared<SyncResult>(RunSyncJob(std::move(job), sync_));
    {
      std::lock_guard lock(mutex_);
      finished_ = result;
      finished_number_ = number;
    }
    wake_.notify_all();
    std::weak_ptr<bool> alive = alive_;
    post_([this, alive, result, number] {
      if (auto a = alive.lock(); a && *a) Deliver(result, number);
    });
  }
}

// If Finish() delivered job 3 and job 4 was then submitted, the late posted call for 3 fails the
// number check.
void ThreadSyncer::Deliver(const std::shared_ptr<SyncResult>& result, std::uint64_t number) {
  // Finish() may have delivered it already.
  if (!busy_ || number != submitted_) return;
  {
    std::lock_guard lock(mutex_);
    if (finished_ != result) return;
    finished_.reset();
  }
  // Cleared, and done_ moved out, before the call, so that done can submit the next job.
  busy_ = false;
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(*result));
}

void ThreadSyncer::Finish() {
  if (!busy_) return;
  std::shared_ptr<SyncResult> result;
  std::uint64_t number = 0;
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return finished_ && finished_number_ == submitted_; });
    result = finished_;
    number = finished_number_;
  }
  Deliver(result, number);
}

}  // namespace hl
