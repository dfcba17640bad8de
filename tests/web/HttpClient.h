#pragma once
// A plain blocking HTTP/1.1 client for the web tests, over TCP or TLS: one request per
// connection, the whole answer read until the server closes it.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <map>
#include <string>

namespace hl::test {

struct HttpAnswer {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends the request over a connected socket (plain or TLS) and reads the answer.
inline HttpAnswer Exchange(QTcpSocket& socket, const std::string& target, const std::string& method,
                           const std::string& extra_headers) {
  HttpAnswer a;
  const std::string request = method + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              extra_headers + "\r\n";
  socket.write(request.data(), static_cast<qint64>(request.size()));
  socket.waitForBytesWritten(5000);
  std::string raw;
  for (int i = 0; i < 400; ++i) {
    if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState) break;
    raw += socket.readAll().toStdString();
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const size_t cl = raw.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) {
      const size_t length = std::stoul(raw.substr(cl + 16));
      if (raw.size() >= end + 4 + length) break;
    }
  }
  raw += socket.readAll().toStdString();
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    const size_t next = raw.find("\r\n", line);
    const std::string header = raw.substr(line, next - line);
    const size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
    }
    line = next + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

inline HttpAnswer HttpRequest(int port, const std::string& target,
                              const std::string& method = "GET",
                              const std::string& extra_headers = "") {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
  if (!socket.waitForConnected(5000)) return {};
  return Exchange(socket, target, method, extra_headers);
}

// The same over TLS, trusting only the authorities of ca_file and checking that the server's
// certificate is made out for 127.0.0.1. status 0 and the reason in tls_error when the handshake
// fails.
inline HttpAnswer HttpsRequest(int port, const std::string& target, const std::string& ca_file,
                               std::string* tls_error = nullptr) {
  QSslSocket socket;
  QSslConfiguration configuration = socket.sslConfiguration();
  configuration.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca_file)));
  socket.setSslConfiguration(configuration);
  socket.connectToHostEncrypted("127.0.0.1", static_cast<quint16>(port));
  if (!socket.waitForEncrypted(5000)) {
    if (tls_error) *tls_error = socket.errorString().toStdString();
    return {};
  }
  return Exchange(socket, target, "GET", "");
}

}  // namespace hl::test
