#pragma once
// The web server's settings, section "Web" of the configuration file. Off by default; when on it
// listens on 127.0.0.1 unless the operator names another address.

#include <optional>
#include <string>

#include "base/IniDocument.h"

namespace hl::web {

inline constexpr char kWebSection[] = "Web";

struct WebSettings {
  bool enabled = false;
  std::string address = "127.0.0.1";
  int port = 8090;
  // HTTPS when both are set: a PEM certificate and its PEM private key.
  std::string certificate_file;
  std::string key_file;
  // HTTP Basic authentication when set: lines "user:salt-hex:pbkdf2-sha256-hex:iterations",
  // readable by its owner only.
  std::string password_file;
  // The address the station is reached at from outside ("https://gauge.example.org"), used in the
  // links of notifications; empty: http://ADDRESS:PORT.
  std::string public_url;
};

WebSettings ReadWebKeys(const IniDocument& ini);
void WriteWebKeys(IniDocument& ini, const WebSettings& settings);
// Why the settings cannot be used (a port outside 1-65535, an address that is none, only one of
// certificate and key); nullopt when they can.
std::optional<std::string> CheckWebSettings(const WebSettings& settings);
// The base of the station's own links: the public URL, else the scheme, address and port.
std::string BaseUrl(const WebSettings& settings);

}  // namespace hl::web
