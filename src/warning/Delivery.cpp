/*
 * Sends one e-mail or one HTTP POST per call through a fresh libcurl handle, and runs such calls
 * one after another on a worker thread. SendMail and PostHook block until the transfer ends and
 * give the outcome as text, empty meaning success. Loop takes jobs in the order Run queued them
 * and posts each result to the scheduler. The mutex guards the queue and the stop flag that both
 * threads use.
 */
#include "warning/Delivery.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace hl::warn {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reader {
  const std::string* text;
  size_t at = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<Reader*>(user);
  // Hands out what fits: 20000 bytes through a 16384-byte buffer go as 16384, then 3616, then 0,
  // which tells libcurl that the message is complete.
  const size_t n = std::min(size * count, r->text->size() - r->at);
  // libcurl's read buffer takes bytes, never a terminated string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(buffer, r->text->data() + r->at, n);
  r->at += n;
  return n;
}

// Claims all bytes as taken: a smaller count would make libcurl abort with a write error, and
// without a callback the answer would go to stdout.
size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

std::string Failure(CURLcode code, const char* detail) {
  std::string t = curl_easy_strerror(code);
  if (detail && *detail) t += std::string(": ") + detail;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace

std::string SendMail(const SmtpJob& job) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return "the mail client could not be started";
  char detail[CURL_ERROR_SIZE] = {};
  curl_slist* rcpt = nullptr;
  for (const std::string& to : job.to) rcpt = curl_slist_append(rcpt, ("<" + to + ">").c_str());
  Reader reader{&job.message};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
  // libcurl copies string options, so this temporary may go, but it keeps only the pointer to the
  // recipient list, which must live until the transfer is over.
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + job.from + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Without this, libcurl may use signals for name lookup timeouts, which does not suit a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, job.timeout_s);
  // STARTTLS: required, or taken when the server offers it.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   static_cast<long>(job.require_starttls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!job.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, job.ca_file.c_str());
  if (!job.username.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, job.username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.c_str());
  }
  const CURLcode code = curl_easy_perform(curl);
  std::string error;
  if (code != CURLE_OK) error = Failure(code, detail);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return error;
}

std::string PostHook(const PostJob& job) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return "the web client could not be started";
  char detail[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + job.content_type).c_str());
  // An empty value removes the header, so a larger body is sent without first waiting for the
  // server's 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // The body is not copied, so it must stay unchanged until the transfer ends; the explicit size
  // lets it contain zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, job.timeout_s);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!job.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, job.ca_file.c_str());
  const CURLcode code = curl_easy_perform(curl);
  std::string error;
  if (code != CURLE_OK) {
    error = Failure(code, detail);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A completed exchange is CURLE_OK whatever the status; redirects are not followed, so a 302
    // counts as a failure too.
    if (status < 200 || status > 299) error = "the server answered HTTP " + std::to_string(status);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return error;
}

DeliveryWorker::DeliveryWorker(Scheduler& scheduler) : scheduler_(scheduler) {
  thread_ = std::thread([this] { Loop(); });
}

// Clearing alive_ first voids results that are posted but not yet run. join then waits for the job
// under way, which can take as long as its timeout; its result is still posted, so the scheduler
// must exist until join returns.
DeliveryWorker::~DeliveryWorker() {
  *alive_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    items_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void DeliveryWorker::Run(std::function<std::string()> job,
                         std::function<void(const std::string&)> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({std::move(job), std::move(done)});
  }
  wake_.notify_one();
}

void DeliveryWorker::Loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
      if (stopping_) return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    // Runs without the lock, so Run can queue more work during a slow transfer.
    std::string error = item.job();
    // alive_ is only read on the logic thread, where the destructor also runs.
    scheduler_.Post([alive = alive_, done = std::move(item.done), error = std::move(error)] {
      if (*alive) done(error);
    });
  }
}

}  // namespace hl::warn
