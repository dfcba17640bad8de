#pragma once
// Making written data files durable. A sync names the files written since the last one (and the
// folders whose entries changed); it never carries their data. The inline syncer does the work at
// once, on the calling thread (tests, tools, replays on the virtual clock); the thread syncer does
// it on a worker thread of its own and hands the result back through a poster, so a slow disk
// never stalls the thread that handles the lines and the window.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hl {

struct SyncJob {
  std::vector<std::string> files;    // fdatasync
  std::vector<std::string> folders;  // fsync, for files created or renamed in them
  bool empty() const { return files.empty() && folders.empty(); }
};

struct SyncFailure {
  std::string path;
  std::string reason;  // "Input/output error", "not a regular file"
};

struct SyncResult {
  SyncJob job;
  std::vector<SyncFailure> failures;
};

// What syncs one open descriptor: fdatasync in production, a fault or a stall in tests.
using SyncCall = std::function<int(int fd, bool folder)>;
int RealSyncCall(int fd, bool folder);  // fdatasync for a file, fsync for a folder

// Runs one job with the given sync call: every file and folder is opened (never blocking, files
// only when they are regular files), synced and closed.
SyncResult RunSyncJob(SyncJob job, const SyncCall& sync);

class Syncer {
 public:
  using Done = std::function<void(SyncResult)>;
  virtual ~Syncer() = default;
  // Starts a job; done runs on the caller's thread when it has ended (at once for the inline
  // syncer). Only one job runs at a time: Busy() until its done has run.
  virtual void Submit(SyncJob job, Done done) = 0;
  virtual bool Busy() const = 0;
  // Waits until the running job (if any) has ended and its done has run; for the shutdown.
  virtual void Finish() = 0;
};

class InlineSyncer final : public Syncer {
 public:
  explicit InlineSyncer(SyncCall sync = RealSyncCall) : sync_(std::move(sync)) {}
  void Submit(SyncJob job, Done done) override { done(RunSyncJob(std::move(job), sync_)); }
  bool Busy() const override { return false; }
  void Finish() override {}

 private:
  SyncCall sync_;
};

class ThreadSyncer final : public Syncer {
 public:
  // post runs a function on the owner's thread; it is called from the worker thread and must be
  // safe to call from there (a queued call into the event loop).
  using Poster = std::function<void(std::function<void()>)>;
  explicit ThreadSyncer(Poster post, SyncCall sync = RealSyncCall);
  ~ThreadSyncer() override;

  void Submit(SyncJob job, Done done) override;
  bool Busy() const override { return busy_; }
  void Finish() override;

 private:
  void Work();
  void Deliver(const std::shared_ptr<SyncResult>& result, std::uint64_t number);

  Poster post_;
  SyncCall sync_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool busy_ = false;  // owner's thread only
  Done done_;          // owner's thread only
  std::uint64_t submitted_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool has_job_ = false;
  SyncJob job_;
  std::shared_ptr<SyncResult> finished_;  // the result of the last job, until delivered
  std::uint64_t finished_number_ = 0;
  std::thread worker_;
};

// The one syncer of a station, shared by every writer of its files (the data files, the QC
// files): each marks what it wrote, the clock tick hands everything marked to the syncer as one
// job, and each writer hears of its own paths only. A replay rebuilds its files on the virtual
// clock: there the syncs are held, and every file written is synced once, at the end (Finish).
class SyncService {
 public:
  // The paths of one writer that a job synced, and those that failed.
  using Done = std::function<void(const SyncResult& result)>;

  explicit SyncService(std::unique_ptr<Syncer> syncer = std::make_unique<InlineSyncer>());
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // A writer; done may be empty. Returns the writer's number for the marks.
  int AddWriter(Done done);
  void MarkFile(int writer, const std::string& path);
  void MarkFolder(int writer, const std::string& path);

  // Hands everything marked since the last job to the syncer, unless it is still busy with the
  // last one (the marks then go with the next call) or the syncs are held.
  void SyncWritten();
  // Syncs everything marked and waits for it: for the shutdown and the end of a replay.
  void Finish();
  // Held, SyncWritten does nothing and Finish syncs each file once.
  void HoldUntilFinish(bool hold) { hold_ = hold; }
  bool Held() const { return hold_; }
  void SetSyncer(std::unique_ptr<Syncer> syncer);
  // Paths marked and not yet handed to the syncer.
  size_t Pending() const;

 private:
  struct Writer {
    Done done;
    std::set<std::string> files;
    std::set<std::string> folders;
  };
  void Delivered(const std::vector<SyncJob>& parts, const SyncResult& result);

  std::unique_ptr<Syncer> syncer_;
  std::vector<Writer> writers_;
  bool hold_ = false;
};

}  // namespace hl
