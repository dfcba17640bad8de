#pragma once
// The read-only web server: Qt HttpServer on a thread of its own, answering from the latest
// snapshot the program hands it and from the log files already written, so a slow or hostile
// client never holds up logging. At most kMaxConnections clients at once (more are closed at
// once), each closed after kIdleSeconds without a request.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "web/Api.h"
#include "web/DataSource.h"
#include "web/Snapshot.h"
#include "web/WebSettings.h"

class QThread;

namespace hl::web {

class ServerCore;

class WebServer {
 public:
  static constexpr int kMaxConnections = 128;
  static constexpr int kIdleSeconds = 30;

  // report is called on the server's thread with each problem worth the message log (a refused
  // password file, a failed TLS handshake); it must be safe to call from there (the program
  // posts it to its own thread).
  using Report = std::function<void(const std::string&)>;

  WebServer();
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Starts listening. The port listened on (the one asked for, or a free one for port 0), or why
  // the server could not start (the address is in use, the certificate cannot be read, ...).
  std::variant<uint16_t, std::string> Start(const WebSettings& settings,
                                            std::shared_ptr<DataSource> data, Report report = {},
                                            ApiLimits limits = {});
  void Stop();
  bool Running() const { return thread_ != nullptr; }

  // Hands a new snapshot to the server; safe from any thread.
  void SetSnapshot(Snapshot snapshot);
  // Runs work on the server's thread (reading files without holding up the caller); false when
  // the server is not running.
  bool Post(std::function<void()> work);

 private:
  QThread* thread_ = nullptr;
  ServerCore* core_ = nullptr;  // lives on thread_
  std::shared_ptr<std::mutex> snapshot_mutex_;
  std::shared_ptr<std::shared_ptr<const Snapshot>> snapshot_;
};

// Checks "user:password" against a password file's lines (see WebSettings::password_file).
bool CheckPassword(const std::string& file_text, const std::string& user,
                   const std::string& password);
// One line for a password file: "user:salt:hash:iterations", with a fresh random salt.
std::string MakePasswordLine(const std::string& user, const std::string& password,
                             int iterations = 100000);
// The password file's text; nullopt, with why in error, when it is refused (missing, not a
// regular file, readable or writable by others than its owner).
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error);

}  // namespace hl::web
