/*
 * Syncs written files and folders to disk in jobs, and tells each writer how its own paths fared.
 * Writers mark paths with SyncService, whose SyncWritten merges the marks into one job for the
 * current syncer. ThreadSyncer runs the job on its worker and posts the result back to the owner's
 * thread, where Deliver calls the completion that Delivered splits by writer. Only the job, its
 * number, the finished result and the stop flag cross threads, under mutex_.
 */
#include "core/FileSyncer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/RegularFile.h"

namespace hl {

int RealSyncCall(int fd, bool folder) {
  return folder ? ::fsync(fd) : ::fdatasync(fd);
}

SyncResult RunSyncJob(SyncJob job, const SyncCall& sync) {
  SyncResult result;
  for (const std::string& file : job.files) {
    const int fd = OpenRegularFile(file);
    if (fd < 0) {
      result.failures.push_back({file, errno == EINVAL ? "not a regular file" : ErrorText(errno)});
      continue;
    }
    // The reason is read before close, which may change errno.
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

// worker_ is the last member declared, so everything Work uses exists before the thread starts.
ThreadSyncer::ThreadSyncer(Poster post, SyncCall sync)
    : post_(std::move(post)), sync_(std::move(sync)), worker_([this] { Work(); }) {}

// Clearing alive_ turns results still queued in the poster into no-ops. A job being run is waited
// for by the join; one not yet picked up is dropped, as Work tests stop_ first.
ThreadSyncer::~ThreadSyncer() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

// Call only when not Busy: a second call would overwrite done_ and possibly a job not yet taken.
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

// Runs on the owner's thread, from the posted call or from Finish, whichever comes first. If
// Finish delivered job 3 and job 4 is now running, the late call for 3 sees 3 != 4 and returns.
void ThreadSyncer::Deliver(const std::shared_ptr<SyncResult>& result, std::uint64_t number) {
  // Finish() may have delivered it already.
  if (!busy_ || number != submitted_) return;
  {
    std::lock_guard lock(mutex_);
    if (finished_ != result) return;
    finished_.reset();
  }
  // Cleared before done runs, so that done may submit the next job.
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
  // The lock is released by now, as Deliver takes mutex_ itself.
  Deliver(result, number);
}

SyncService::SyncService(std::unique_ptr<Syncer> syncer) : syncer_(std::move(syncer)) {}

int SyncService::AddWriter(Done done) {
  writers_.push_back(Writer{std::move(done), {}, {}});
  return static_cast<int>(writers_.size()) - 1;
}

void SyncService::MarkFile(int writer, const std::string& path) {
  writers_[static_cast<size_t>(writer)].files.insert(path);
}

void SyncService::MarkFolder(int writer, const std::string& path) {
  writers_[static_cast<size_t>(writer)].folders.insert(path.empty() ? "." : path);
}

size_t SyncService::Pending() const {
  size_t n = 0;
  for (const Writer& w : writers_) n += w.files.size() + w.folders.size();
  return n;
}

void SyncService::SyncWritten() {
  if (hold_ || syncer_->Busy() || Pending() == 0) return;
  // One job for every writer; a folder two writers created files in is synced once.
  std::vector<SyncJob> parts(writers_.size());
  SyncJob job;
  std::set<std::string> folders;
  for (size_t i = 0; i < writers_.size(); ++i) {
    Writer& w = writers_[i];
    // Copied from a set, the paths are sorted, which the binary search in Delivered relies on.
    parts[i].files.assign(w.files.begin(), w.files.end());
    parts[i].folders.assign(w.folders.begin(), w.folders.end());
    job.files.insert(job.files.end(), w.files.begin(), w.files.end());
    folders.insert(w.folders.begin(), w.folders.end());
    // Cleared before Submit because an inline syncer runs done inside it; paths marked there
    // belong to the next job.
    w.files.clear();
    w.folders.clear();
  }
  job.folders.assign(folders.begin(), folders.end());
  syncer_->Submit(std::move(job), [this, parts = std::move(parts)](const SyncResult& result) {
    Delivered(parts, result);
  });
}

void SyncService::Delivered(const std::vector<SyncJob>& parts, const SyncResult& result) {
  for (size_t i = 0; i < parts.size() && i < writers_.size(); ++i) {
    if (!writers_[i].done || parts[i].empty()) continue;
    SyncResult own;
    own.job = parts[i];
    const auto mine = [&own](const std::string& path) {
      for (const auto* list : {&own.job.files, &own.job.folders})
        if (std::binary_search(list->begin(), list->end(), path)) return true;
      return false;
    };
    // A failed folder that two writers marked is in the result once but reported to both.
    for (const SyncFailure& f : result.failures)
      if (mine(f.path)) own.failures.push_back(f);
    writers_[i].done(own);
  }
}

// The first wait is needed because SyncWritten does nothing while the syncer is busy; the second
// waits for the job just handed over.
void SyncService::Finish() {
  syncer_->Finish();
  const bool held = hold_;
  hold_ = false;
  SyncWritten();
  syncer_->Finish();
  hold_ = held;
}

void SyncService::SetSyncer(std::unique_ptr<Syncer> syncer) {
  syncer_ = std::move(syncer);
}

}  // namespace hl
