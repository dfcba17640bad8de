/*
 * Carries the web server's settings between the configuration file and WebSettings, checks them
 * and derives the base of the station's links. Reading takes values as they stand, so unusable
 * ones show up only when CheckWebSettings is called. ReadWebKeys and WriteWebKeys must keep the
 * same key names, or a saved value is lost at the next read.
 */
#include "web/WebSettings.h"

#include <QHostAddress>
#include <QString>

namespace hl::web {

WebSettings ReadWebKeys(const IniDocument& ini) {
  WebSettings s;
  s.enabled = ini.ReadInteger(kWebSection, "Enabled", 0) != 0;
  s.address = ini.ReadString(kWebSection, "Address", s.address);
  s.port = ini.ReadInteger(kWebSection, "Port", s.port);
  s.certificate_file = ini.ReadString(kWebSection, "CertificateFile", "");
  s.key_file = ini.ReadString(kWebSection, "KeyFile", "");
  s.password_file = ini.ReadString(kWebSection, "PasswordFile", "");
  s.public_url = ini.ReadString(kWebSection, "PublicUrl", "");
  return s;
}

void WriteWebKeys(IniDocument& ini, const WebSettings& s) {
  ini.WriteInteger(kWebSection, "Enabled", s.enabled ? 1 : 0);
  ini.WriteString(kWebSection, "Address", s.address);
  ini.WriteInteger(kWebSection, "Port", s.port);
  ini.WriteString(kWebSection, "CertificateFile", s.certificate_file);
  ini.WriteString(kWebSection, "KeyFile", s.key_file);
  ini.WriteString(kWebSection, "PasswordFile", s.password_file);
  ini.WriteString(kWebSection, "PublicUrl", s.public_url);
}

std::optional<std::string> CheckWebSettings(const WebSettings& s) {
  if (s.port < 1 || s.port > 65535) {
    return "the web port " + std::to_string(s.port) + " is not between 1 and 65535";
  }
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(s.address))) {
    return "the web address \"" + s.address + "\" is not an IP address";
  }
  // Both empty means plain HTTP and passes.
  if (s.certificate_file.empty() != s.key_file.empty()) {
    return "HTTPS needs both a certificate file and a key file";
  }
  return std::nullopt;
}

std::string BaseUrl(const WebSettings& s) {
  if (!s.public_url.empty()) {
    // Trailing slashes go, so that a path beginning with "/" can be appended.
    std::string url = s.public_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  const bool https = !s.certificate_file.empty();
  const bool v6 = s.address.find(':') != std::string::npos;
  return std::string(https ? "https://" : "http://") + (v6 ? "[" + s.address + "]" : s.address) +
         ":" + std::to_string(s.port);
}

}  // namespace hl::web
