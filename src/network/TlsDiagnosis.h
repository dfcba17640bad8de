#pragma once
// Why a broker's TLS connection failed, in words an operator can act on. The broker client only
// learns "a TLS error occurred"; this makes a handshake of its own with the same certificate
// authority and host name, lets it complete without trusting the broker (nothing is sent over
// it), and reads what the verification of the broker's certificate found: an authority the CA
// file does not hold, a certificate that has expired or is not valid yet, or one made out for
// another name.

#include <optional>
#include <string>

namespace hl::net {

struct TlsTarget {
  std::string host;
  int port = 0;
  std::string ca_file;    // empty: the system's authorities
  std::string cert_file;  // the client's own certificate and key, when the broker asks for one
  std::string key_file;
  int timeout_ms = 5000;  // for the connection and each read of the handshake
};

// The reason, or nullopt when the certificate verifies (the failure lies elsewhere) or the
// broker could not be reached to find out.
std::optional<std::string> DiagnoseTls(const TlsTarget& target);

}  // namespace hl::net
