/*
 * Queues one route's messages in memory, with a file behind each where the disk allows, and sends
 * the front one until it succeeds. Add stores a message and calls Pump, Pump hands the front one
 * to the worker, and Done either removes it and pumps again or sets a timer that will. in_flight_
 * and waiting_retry_ keep a second send from starting meanwhile. A stored message's file goes only
 * after success or on overflow, so a crash just after delivery means it is sent again.
 */
#include "warning/Outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/RegularFile.h"

namespace hl::warn {
namespace fs = std::filesystem;

OutboxRoute::OutboxRoute(Scheduler& scheduler, MessageLog& log, DeliveryWorker& worker,
                         std::string name, std::string folder)
    : scheduler_(scheduler),
      log_(log),
      worker_(worker),
      name_(std::move(name)),
      folder_(std::move(folder)) {}

// Jobs and timers still pending hold their own share of the flag and do nothing once it is false.
OutboxRoute::~OutboxRoute() {
  *alive_ = false;
}

std::string OutboxRoute::PathOf(uint64_t number) const {
  return folder_ + "/" + std::to_string(number) + ".msg";
}

bool OutboxRoute::Open(size_t limit) {
  limit_ = std::max<size_t>(limit, 1);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    log_.Error("alert", "The " + name_ + " queue " + folder_ + " cannot be used: " + ec.message());
    return false;
  }
  std::vector<uint64_t> numbers;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".msg")) continue;
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) continue;
    numbers.push_back(std::stoull(stem));
  }
  // Directory order is unspecified, and sorting numbers rather than names puts 9 before 10.
  std::sort(numbers.begin(), numbers.end());
  for (uint64_t n : numbers) {
    // A second Open must not queue a message that is already waiting.
    if (std::any_of(queue_.begin(), queue_.end(), [n](const Item& i) { return i.number == n; }))
      continue;
    int64_t size = 0;
    const int fd = OpenRegularFile(PathOf(n), &size);
    if (fd < 0) continue;
    std::string text(static_cast<size_t>(size), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got != size) continue;
    queue_.push_back({n, std::move(text), true});
    // New numbers continue past the loaded ones: after 3 and 7 comes 8.
    next_number_ = std::max(next_number_, n + 1);
  }
  if (!numbers.empty())
    log_.Info("alert", std::to_string(queue_.size()) + " " + name_ +
                           " message(s) left from an earlier run are sent again");
  return true;
}

// Does not start sending: messages loaded by Open wait for the next Pump or Add.
void OutboxRoute::SetSender(Sender sender) {
  sender_ = std::move(sender);
}

bool OutboxRoute::Add(const std::string& message) {
  Item item{next_number_++, message, false};
  FileProblem problem;
  const std::string path = PathOf(item.number);
  // O_EXCL makes an existing file an error instead of overwriting what it holds.
  const int fd = OpenRegularFileForWrite(path, O_CREAT | O_EXCL | O_TRUNC, problem);
  if (fd >= 0) {
    item.on_disk =
        ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size()) &&
        ::fdatasync(fd) == 0;
    if (!item.on_disk) problem.error = errno ? errno : EIO;
    ::close(fd);
    // A partly written file would be taken for a whole message by a later Open.
    if (!item.on_disk) ::unlink(path.c_str());
  }
  // Logged on the change only, so a full disk does not add an error per message.
  if (!item.on_disk && !write_failing_)
    log_.Error("alert", "The " + name_ + " queue cannot be written (" + problem.Text() +
                            "): messages are kept in memory only until it can");
  if (item.on_disk && write_failing_) log_.Info("alert", "The " + name_ + " queue works again");
  write_failing_ = !item.on_disk;
  queue_.push_back(std::move(item));
  // Bounded: the oldest not under way goes first.
  while (queue_.size() > limit_) {
    // The front must stay while it is being sent, because Done removes whatever is in front. With
    // a limit of 3 and messages 4, 5 and 6 queued, adding 7 drops 5 during a send, but 4 during a
    // retry wait.
    const size_t drop = in_flight_ ? 1 : 0;
    if (drop >= queue_.size()) break;
    if (queue_[drop].on_disk) ::unlink(PathOf(queue_[drop].number).c_str());
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(drop));
    ++dropped_;
    log_.Error("alert", "The " + name_ + " queue is full (" + std::to_string(limit_) +
                            " messages): the oldest waiting message was dropped");
  }
  Pump();
  return queue_.back().on_disk;
}

void OutboxRoute::Pump() {
  if (in_flight_ || waiting_retry_ || queue_.empty() || !sender_) return;
  in_flight_ = true;
  auto job = sender_(queue_.front().message);
  worker_.Run(std::move(job), [this, alive = alive_](const std::string& error) {
    if (*alive) Done(error);
  });
}

void OutboxRoute::Done(const std::string& error) {
  in_flight_ = false;
  if (error.empty()) {
    if (!queue_.empty()) {
      if (queue_.front().on_disk) ::unlink(PathOf(queue_.front().number).c_str());
      queue_.pop_front();
    }
    ++delivered_;
    retry_ms_ = kRetryFirstMs;
    if (failing_) {
      failing_ = false;
      last_failure_.clear();
      log_.Info("alert", "Alert " + name_ + " delivered again; " + std::to_string(queue_.size()) +
                             " message(s) still waiting");
      if (on_state) on_state({});
    }
    Pump();
    return;
  }
  const bool was_failing = failing_;
  failing_ = true;
  last_failure_ = error;
  log_.Error("alert", "Alert " + name_ + " not delivered: " + error + "; trying again in " +
                          std::to_string(retry_ms_ / 1000) + " s (" +
                          std::to_string(queue_.size()) + " waiting)");
  // Told on the first failure of a series only; later ones just update last_failure_ and the log.
  if (!was_failing && on_state) on_state(error);
  waiting_retry_ = true;
  scheduler_.CallAfter(retry_ms_, [this, alive = alive_] {
    if (!*alive) return;
    waiting_retry_ = false;
    Pump();
  });
  // The waits are 5, 10, 20, 40, 80, 160 and 320 s, then 600 s each time until a success resets
  // them.
  retry_ms_ = std::min(retry_ms_ * 2, kRetryMaxMs);
}

}  // namespace hl::warn
