#pragma once
// Delivering alerts off the logic thread: e-mail through SMTP and web hooks through HTTP POST,
// both with libcurl, on one worker thread of their own, so a slow or absent server never holds
// up the logging. Each job returns an error text (empty on success); what it returns is handed
// back to the logic thread through the scheduler.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"

namespace hl::warn {

struct SmtpJob {
  std::string url;  // smtp://host:port
  std::string from;
  std::vector<std::string> to;
  std::string username;
  std::string password;  // never in an error text or a log
  bool require_starttls = true;
  std::string ca_file;
  std::string message;  // header lines, a blank line and the body, lines ended by CR LF
  long timeout_s = 30;
};
// Sends one message; empty on success, else why not (without the credentials).
std::string SendMail(const SmtpJob& job);

struct PostJob {
  std::string url;
  std::string content_type;
  std::string body;
  std::string ca_file;
  long timeout_s = 20;
};
// POSTs the body; success is a 2xx answer.
std::string PostHook(const PostJob& job);

class DeliveryWorker {
 public:
  explicit DeliveryWorker(Scheduler& scheduler);
  ~DeliveryWorker();  // the job under way finishes; the others are dropped (they stay on disk)
  DeliveryWorker(const DeliveryWorker&) = delete;
  DeliveryWorker& operator=(const DeliveryWorker&) = delete;

  // Runs job on the worker; done(error) runs on the logic thread afterwards, unless the worker
  // is gone by then.
  void Run(std::function<std::string()> job, std::function<void(const std::string&)> done);

 private:
  struct Item {
    std::function<std::string()> job;
    std::function<void(const std::string&)> done;
  };
  void Loop();

  Scheduler& scheduler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread thread_;
};

}  // namespace hl::warn
