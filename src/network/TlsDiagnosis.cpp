/*
 * Makes one TLS handshake with the broker, without enforcing verification, and turns the verdict
 * into a sentence. DiagnoseTls sets up the authorities and the expected name first, because the
 * verdict is worked out during the handshake, then connects and reads the result. The helpers put
 * certificate names and times into words. Every OpenSSL object and the socket has an owner on the
 * stack, so the many early returns release them. The call blocks its thread while it resolves,
 * connects and shakes hands.
 */
#include "network/TlsDiagnosis.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace hl::net {
namespace {

// Calls the free function given as template argument; the deleter is an empty type, so the owning
// pointers need not store a function pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;

// Closes the descriptor on every return path. SSL_set_fd leaves the descriptor with its caller, so
// freeing the SSL object would not close it.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Tries the resolved addresses in order and returns the first socket that connects, which the
// caller must close, or -1. The timeout counts for each address: at 5000 ms, two silent addresses
// can take about 10 seconds.
int Connect(const TlsTarget& t) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(t.host.c_str(), std::to_string(t.port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Bounds the connect and every read and write of the handshake: the broker's thread waits
    // here, never the logic thread.
    timeval tv{t.timeout_ms / 1000, (t.timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      // Lets the loop go on to the next address, and makes the result -1 when the last one fails.
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

std::string Utc(const ASN1_TIME* t) {
  // ASN1_TIME_to_tm fills tm in GMT, so it is printed without any zone conversion.
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return "an unreadable time";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::string NameText(const X509_NAME* name) {
  if (!name) return {};
  std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  // data points into the buffer of bio, so the text is copied out before bio is freed.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// The names a certificate is made out for: its DNS and IP alternative names, else its subject.
std::string NamesOf(X509* cert) {
  std::string names;
  auto* alt =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(alt, i);
    std::string one;
    if (g->type == GEN_DNS) {
      // An ASN.1 string carries its own length, so that is used rather than a terminator.
      one.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                 static_cast<size_t>(ASN1_STRING_length(g->d.dNSName)));
    } else if (g->type == GEN_IPADD && ASN1_STRING_length(g->d.iPAddress) == 4) {
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, ASN1_STRING_get0_data(g->d.iPAddress), text, sizeof text);
      one = text;
    } else if (g->type == GEN_IPADD && ASN1_STRING_length(g->d.iPAddress) == 16) {
      char text[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, ASN1_STRING_get0_data(g->d.iPAddress), text, sizeof text);
      one = text;
    }
    // Other kinds of name, such as e-mail or URI entries, leave the text empty and are skipped.
    if (one.empty()) continue;
    if (!names.empty()) names += ", ";
    names += one;
  }
  GENERAL_NAMES_free(alt);
  return names.empty() ? NameText(X509_get_subject_name(cert)) : names;
}

}  // namespace

std::optional<std::string> DiagnoseTls(const TlsTarget& t) {
  Context ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return std::nullopt;
  if (!t.ca_file.empty()) {
    // Reported at once: without these authorities the verdict would only say that the issuer is
    // unknown.
    if (SSL_CTX_load_verify_locations(ctx.get(), t.ca_file.c_str(), nullptr) != 1)
      return "the CA file " + t.ca_file + " cannot be read as certificates";
  } else {
    SSL_CTX_set_default_verify_paths(ctx.get());
  }
  if (!t.cert_file.empty()) {
    SSL_CTX_use_certificate_chain_file(ctx.get(), t.cert_file.c_str());
    // With no key file named, the key is looked for in the certificate's own file.
    SSL_CTX_use_PrivateKey_file(ctx.get(), (t.key_file.empty() ? t.cert_file : t.key_file).c_str(),
                                SSL_FILETYPE_PEM);
  }
  // The handshake is let through whatever the verification finds, so that its result can be
  // read; nothing is sent over the connection.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  Connection ssl(SSL_new(ctx.get()));
  if (!ssl) return std::nullopt;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  // Large enough for an IPv6 address; only whether the host parses matters, not the bytes.
  unsigned char address[16];
  const bool ip = ::inet_pton(AF_INET, t.host.c_str(), address) == 1 ||
                  ::inet_pton(AF_INET6, t.host.c_str(), address) == 1;
  // An address is checked against the certificate's IP entries, a name against its DNS names. Only
  // a name goes into the server name extension, which does not allow address literals; a broker
  // with several certificates chooses by it.
  if (ip) {
    X509_VERIFY_PARAM_set1_ip_asc(param, t.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, t.host.c_str(), 0);
    SSL_set_tlsext_host_name(ssl.get(), t.host.c_str());
  }
  Socket socket{Connect(t)};
  if (socket.fd < 0) return std::nullopt;
  SSL_set_fd(ssl.get(), socket.fd);
  // OpenSSL's error queue belongs to the thread and may hold entries of earlier calls; emptied
  // here, the first entry afterwards comes from this handshake.
  ERR_clear_error();
  if (SSL_connect(ssl.get()) != 1) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    // Nothing queued means the failure was not a TLS one, for example a read that timed out.
    if (e == 0) return std::nullopt;
    const char* reason = ERR_reason_error_string(e);
    return std::string("the handshake failed: ") + (reason ? reason : "no reason given");
  }
  const long verdict = SSL_get_verify_result(ssl.get());
  // get1 hands over a reference of its own, which the owner releases.
  Certificate cert(SSL_get1_peer_certificate(ssl.get()));
  SSL_shutdown(ssl.get());
  if (verdict == X509_V_OK) return std::nullopt;
  // The cases below read the certificate, so without one only OpenSSL's text is returned.
  if (!cert) return std::string(X509_verify_cert_error_string(verdict));
  const std::string authority =
      t.ca_file.empty() ? "the system's authorities" : "the CA file " + t.ca_file;
  // The verdict is a single code, so a certificate with several problems is described by one of
  // them.
  switch (verdict) {
    // All of these mean that no chain to a known authority could be confirmed: an issuer not
    // found, a self-signed certificate, or a signature that does not match the issuer's key.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return "unknown CA: the broker's certificate, issued by " +
             NameText(X509_get_issuer_name(cert.get())) + ", is signed by no authority of " +
             authority;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate expired: the broker's certificate was valid until " +
             Utc(X509_get0_notAfter(cert.get()));
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate not valid yet: the broker's certificate is valid from " +
             Utc(X509_get0_notBefore(cert.get()));
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "name mismatch: the broker's certificate is made out for " + NamesOf(cert.get()) +
             ", not for " + t.host;
    default:
      return std::string(X509_verify_cert_error_string(verdict));
  }
}

}  // namespace hl::net
