/*
 * Runs a mosquitto process for a test and follows it through its port and its log. The constructor
 * picks the port and writes the configuration, Start launches the program and polls the port, and
 * WaitForSubscription searches the captured stderr. Port and folder last as long as the object, so
 * Stop and then Start reuse the same address.
 */
#include "support/Broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <thread>

namespace hl::test {

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning so that a server can bind the number; 0 means binding or asking
// failed.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string Broker::Program() {
  for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

Broker::Broker(std::string extra_config) : port_(FreePort()) {
  // WaitForSubscription needs two of these settings: log_type subscribe writes the entries it
  // looks for, and log_dest stderr puts them in broker.err, which Log() reads.
  dir_.Write("mosquitto.conf", "listener " + std::to_string(port_) +
                                   " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                   "log_dest stderr\nlog_type error\nlog_type warning\n"
                                   "log_type notice\nlog_type information\nlog_type subscribe\n" +
                                   // As root the broker would change to its own user, which
                                   // cannot read the test's folder.
                                   (::geteuid() == 0 ? "user root\n" : "") + extra_config);
}

Broker::~Broker() {
  Stop();
}

bool Broker::Start() {
  if (Running()) return true;
  const std::string program = Program();
  if (program.empty()) return false;
  if (!process_.Start({program, "-c", dir_.File("mosquitto.conf")}, dir_.File("broker.out"),
                      dir_.File("broker.err")))
    return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Broker::WaitForSubscription(const std::string& filter, std::chrono::milliseconds limit) const {
  // "<time>: <client id> <qos> <filter>"
  const auto end = std::chrono::steady_clock::now() + limit;
  // The log is read afresh on each pass, and at least once even with a zero limit. An entry
  // already there from an earlier subscription to the filter counts too.
  do {
    const std::string log = Log();
    for (size_t at = log.find(" " + filter + "\n"); at != std::string::npos;
         at = log.find(" " + filter + "\n", at + 1)) {
      const size_t line = log.rfind('\n', at);
      const std::string_view text(log.data() + (line == std::string::npos ? 0 : line + 1),
                                  at - (line == std::string::npos ? 0 : line + 1));
      // The two fields before the filter: the client id and the QoS digit.
      const size_t qos = text.rfind(' ');
      // For the filter a/b, the line "17: c1 1 a/b" leaves "17: c1 1": size 8, last space at 6,
      // digit at 7, a match.
      if (qos != std::string_view::npos && qos + 2 == text.size() && text[qos + 1] >= '0' &&
          text[qos + 1] <= '2')
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool Broker::Stop() {
  if (!Running()) return true;
  return process_.Stop(std::chrono::seconds(10)) >= 0;
}

}  // namespace hl::test
