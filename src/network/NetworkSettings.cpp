/*
 * Moves the network settings between the configuration document and a NetworkSettings value.
 * ReadNetworkKeys starts from the struct's defaults and quietly replaces values it cannot use;
 * WriteNetworkKeys puts the same keys back, so a key added to one belongs in the other. Shared
 * helpers build the names of the follow and range keys and keep the two sides in step. The site
 * name falls back to the host's and goes into a new client id, while the user name and password
 * stay in a file of their own.
 */
#include "network/NetworkSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QString>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "base/NumberFormat.h"
#include "core/Store.h"
#include "network/Topics.h"

namespace hl::net {
namespace {

std::string FollowKey(int n) {
  return "Follow " + std::to_string(n);
}

std::string RangeKey(int slot) {
  return std::string("Follow Range ") + SlotKindName(slot);
}

// "MIN MAX" or "MIN,MAX"; nullopt when it does not read as two numbers in order.
std::optional<ValueRange> ParseRange(std::string text) {
  // Separators become blanks first, so "0,250" and "0;250" read like "0 250". A comma is therefore
  // never a decimal sign: "0,5 10" gives three parts and is refused by the test for a rest.
  for (char& c : text)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream in(text);
  std::string a, b, rest;
  if (!(in >> a >> b) || (in >> rest)) return std::nullopt;
  ValueRange r;
  // The negated comparison also refuses a bound that is not a number, along with a reversed pair
  // such as "250 0".
  if (!ParseReal(a, r.min) || !ParseReal(b, r.max) || !(r.min <= r.max)) return std::nullopt;
  return r;
}

std::string RangeText(const ValueRange& r) {
  return FormatReal(r.min) + " " + FormatReal(r.max);
}

}  // namespace

std::array<ValueRange, 15> DefaultFollowRanges() {
  // Slots not named below keep the ValueRange default of -1e6 to 1e6.
  std::array<ValueRange, 15> r;
  for (const int slot :
       std::initializer_list<int>{kSlotPredicted, kSlotSurge, kSlotTide, 10, 11, 12, 13})
    r[static_cast<size_t>(slot)] = {-500, 500};
  r[kSlotWindSpeed] = r[4] = {0, 250};
  r[kSlotWindDirection] = {0, 360};
  r[6] = {0, 1200};
  r[7] = r[8] = {-100, 150};
  return r;
}

NetworkSettings ReadNetworkKeys(const IniDocument& ini) {
  NetworkSettings s;
  const char* sec = kNetworkSection;
  s.enabled = ini.ReadInteger(sec, "Enabled", 0) == 1;
  s.host = ini.ReadString(sec, "Broker Host", s.host);
  s.port = ini.ReadInteger(sec, "Broker Port", s.port);
  // A port out of range gives way to 1883, not to the nearest valid one: 70000 becomes 1883.
  if (s.port < 1 || s.port > 65535) s.port = 1883;
  s.tls = ini.ReadInteger(sec, "TLS", 0) == 1;
  s.ca_file = ini.ReadString(sec, "CA File", "");
  s.cert_file = ini.ReadString(sec, "Client Certificate", "");
  s.key_file = ini.ReadString(sec, "Client Key", "");
  s.credentials_file = ini.ReadString(sec, "Credentials File", "");
  s.client_id = ini.ReadString(sec, "Client Id", "");
  s.prefix = ini.ReadString(sec, "Topic Prefix", s.prefix);
  s.site = ini.ReadString(sec, "Site", "");
  s.spool_limit_mb = ini.ReadInteger(sec, "Spool Limit MB", s.spool_limit_mb);
  if (s.spool_limit_mb < 1) s.spool_limit_mb = 1;
  s.mqtt5 = ini.ReadString(sec, "MQTT Version", "5") != "3.1.1";
  s.publish = ini.ReadInteger(sec, "Publish", 1) == 1;
  s.drain_rate = std::max(0, ini.ReadInteger(sec, "Drain Rate", s.drain_rate));
  s.session_expiry_s = std::max(0, ini.ReadInteger(sec, "Session Expiry", s.session_expiry_s));
  s.follow_past_limit_h =
      std::max(1, ini.ReadInteger(sec, "Follow Past Limit Hours", s.follow_past_limit_h));
  for (int slot = 0; slot < kSlotsPerStation; ++slot) {
    const std::string text = ini.ReadString(sec, RangeKey(slot), "");
    // A missing or unreadable range leaves the slot's default in place, so a typing mistake does
    // not switch the check off.
    if (auto r = ParseRange(text)) s.follow_ranges[static_cast<size_t>(slot)] = *r;
  }
  for (int n = 1; n <= 5; ++n) {
    FollowSetting& f = s.follow[static_cast<size_t>(n - 1)];
    const std::string text = ini.ReadString(sec, FollowKey(n), "");
    const size_t slash = text.find('/');
    // Both sides of the first slash must hold text. "pier/north" gives a site and a station;
    // "/north", "pier/" and "pier" leave both empty, so Active() is false and the slot is not
    // followed.
    if (slash != std::string::npos && slash > 0 && slash + 1 < text.size()) {
      f.site = TopicLevel(text.substr(0, slash));
      f.station = TopicLevel(text.substr(slash + 1));
    }
    f.files = ini.ReadInteger(sec, FollowKey(n) + " Files", 0) == 1;
  }
  return s;
}

void WriteNetworkKeys(IniDocument& ini, const NetworkSettings& s) {
  const char* sec = kNetworkSection;
  ini.WriteInteger(sec, "Enabled", s.enabled ? 1 : 0);
  ini.WriteString(sec, "Broker Host", s.host);
  ini.WriteInteger(sec, "Broker Port", s.port);
  ini.WriteInteger(sec, "TLS", s.tls ? 1 : 0);
  ini.WriteString(sec, "CA File", s.ca_file);
  ini.WriteString(sec, "Client Certificate", s.cert_file);
  ini.WriteString(sec, "Client Key", s.key_file);
  ini.WriteString(sec, "Credentials File", s.credentials_file);
  ini.WriteString(sec, "Client Id", s.client_id);
  ini.WriteString(sec, "Topic Prefix", s.prefix);
  ini.WriteString(sec, "Site", s.site);
  ini.WriteInteger(sec, "Spool Limit MB", s.spool_limit_mb);
  ini.WriteString(sec, "MQTT Version", s.mqtt5 ? "5" : "3.1.1");
  ini.WriteInteger(sec, "Publish", s.publish ? 1 : 0);
  ini.WriteInteger(sec, "Drain Rate", s.drain_rate);
  ini.WriteInteger(sec, "Session Expiry", s.session_expiry_s);
  ini.WriteInteger(sec, "Follow Past Limit Hours", s.follow_past_limit_h);
  const auto defaults = DefaultFollowRanges();
  for (int slot = 0; slot < kSlotsPerStation; ++slot) {
    const ValueRange& r = s.follow_ranges[static_cast<size_t>(slot)];
    if (!(r == defaults[static_cast<size_t>(slot)]))
      ini.WriteString(sec, RangeKey(slot), RangeText(r));
  }
  for (int n = 1; n <= 5; ++n) {
    const FollowSetting& f = s.follow[static_cast<size_t>(n - 1)];
    // A slot not followed is written as empty text, which replaces an earlier entry and reads back
    // as not followed.
    ini.WriteString(sec, FollowKey(n), f.Active() ? f.site + "/" + f.station : "");
    ini.WriteInteger(sec, FollowKey(n) + " Files", f.files ? 1 : 0);
  }
}

std::string SiteName(const NetworkSettings& s) {
  if (!s.site.empty()) return s.site;
  const std::string host = QSysInfo::machineHostName().toStdString();
  return host.empty() ? "site" : host;
}

std::string MakeClientId(const NetworkSettings& s) {
  char random[9];
  std::snprintf(random, sizeof random, "%08x",
                static_cast<unsigned>(QRandomGenerator::system()->generate()));
  return "harbourline-" + TopicLevel(SiteName(s)) + "-" + random;
}

std::variant<Credentials, std::string> ReadCredentials(const std::string& path) {
  // Non-blocking, because opening a pipe for reading would otherwise wait for a writer. Type and
  // mode are then taken from the open descriptor, so they belong to the very file that is read
  // even if the path is replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "the credentials file " + path + " cannot be opened";
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "the credentials file " + path + " is not a regular file";
  }
  // Read and write bits of group and others count, execute bits do not: 0600 and 0711 pass, 0640
  // is refused and shown as mode 640.
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return "the credentials file " + path + " may be read by others (mode " + mode +
           "): refused; make it readable by its owner only (chmod 600)";
  }
  std::string text;
  char buf[4096];
  // Reading stops once 64 KiB are held, so a huge file named by mistake does not fill the memory.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;)
    text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  Credentials c;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Nine is the length of both key words with their equals sign. Values are taken as they stand,
    // blanks included; other lines are passed over, and the last of repeated lines wins.
    if (line.starts_with("username=")) c.username = line.substr(9);
    if (line.starts_with("password=")) c.password = line.substr(9);
  }
  if (c.username.empty()) return "the credentials file " + path + " has no \"username=\" line";
  return c;
}

}  // namespace hl::net
