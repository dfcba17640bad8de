/*
 * Answers HTTP or HTTPS requests on a thread of its own. Start checks the settings, reads the
 * password file, starts the thread and builds the core object on it. For each request the core
 * checks the login, then the load, and then lets the API answer from the latest snapshot. The
 * owner and the core share one mutex and one snapshot slot, which SetSnapshot fills. The core's
 * other state is used on the server's thread, so its creation, its deletion and posted work are
 * sent there through Qt's event loop.
 */
#include "web/WebServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <set>

namespace hl::web {

namespace {

constexpr qint64 kMaxQueuedBytes = 64LL * 1024 * 1024;  // answers not yet taken by all clients

// Counts the connections the server holds, closes those past the bound at once, and closes a
// connection that sends nothing for kIdleSeconds.
template <class Base>
class LimitedServer final : public Base {
 public:
  using Base::Base;
  int Active() const { return active_; }
  qint64 QueuedBytes() const {
    qint64 total = 0;
    for (const QPointer<QTcpSocket>& s : sockets_) {
      if (s) total += s->bytesToWrite();
    }
    return total;
  }

 protected:
  // The base class creates the socket as a child of the server without returning it, so the new
  // one is found as the direct child that lacks the hl_counted mark. With TLS this comes before
  // the handshake ends, so unfinished handshakes count towards the bound too.
  void incomingConnection(qintptr descriptor) override {
    if (active_ >= WebServer::kMaxConnections) {
      ::close(static_cast<int>(descriptor));
      return;
    }
    Base::incomingConnection(descriptor);
    for (QTcpSocket* socket :
         this->template findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
      if (socket->property("hl_counted").toBool()) continue;
      socket->setProperty("hl_counted", true);
      ++active_;
      sockets_.push_back(socket);
      // The count falls when the socket object is destroyed, not when it disconnects. Qt clears
      // QPointers before it emits destroyed, so the entry to erase is already null here.
      QObject::connect(socket, &QObject::destroyed, this, [this] {
        --active_;
        std::erase_if(sockets_, [](const QPointer<QTcpSocket>& s) { return s.isNull(); });
      });
      auto* idle = new QTimer(socket);
      idle->setSingleShot(true);
      idle->setInterval(WebServer::kIdleSeconds * 1000);
      // abort drops the connection at once, unsent bytes included. It leads to disconnected,
      // deleteLater and then destroyed, which lowers the count. Only received data restarts the
      // timer; sending an answer does not.
      QObject::connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
      QObject::connect(socket, &QIODevice::readyRead, idle, qOverload<>(&QTimer::start));
      QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
      idle->start();
    }
  }

 private:
  int active_ = 0;
  std::vector<QPointer<QTcpSocket>> sockets_;
};

std::string MethodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "OTHER";
  }
}

QByteArray Pbkdf2(const std::string& password, const QByteArray& salt, int iterations) {
  return QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, QByteArray::fromStdString(password), salt, iterations, 32);
}

}  // namespace

// The first line with four fields and this user decides: a bad iteration count or hash length
// there refuses the login without a look at later lines. Salt and hash are hex, and the hash must
// decode to the 32 bytes that Pbkdf2 returns.
bool CheckPassword(const std::string& file_text, const std::string& user,
                   const std::string& password) {
  const QList<QByteArray> lines = QByteArray::fromStdString(file_text).split('\n');
  for (QByteArray line : lines) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QList<QByteArray> f = line.split(':');
    if (f.size() != 4 || f[0].toStdString() != user) continue;
    bool ok = false;
    const int iterations = f[3].toInt(&ok);
    // The upper bound limits how long one check can hold the server's thread.
    if (!ok || iterations < 1 || iterations > 10000000) return false;
    const QByteArray expected = QByteArray::fromHex(f[2]);
    const QByteArray got = Pbkdf2(password, QByteArray::fromHex(f[1]), iterations);
    if (expected.size() != got.size()) return false;
    unsigned char diff = 0;  // compared in full whatever differs, so the time tells nothing
    for (qsizetype i = 0; i < got.size(); ++i)
      diff |= static_cast<unsigned char>(expected[i] ^ got[i]);
    return diff == 0;
  }
  return false;
}

// Gives 32 hex digits of salt and 64 of hash. The user name must not contain ':', as CheckPassword
// would then count more than four fields and skip the line.
std::string MakePasswordLine(const std::string& user, const std::string& password, int iterations) {
  QByteArray salt(16, '\0');
  for (char& c : salt) c = static_cast<char>(QRandomGenerator::system()->generate() & 0xff);
  return user + ":" + salt.toHex().toStdString() + ":" +
         Pbkdf2(password, salt, iterations).toHex().toStdString() + ":" +
         std::to_string(iterations);
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOFOLLOW makes
  // it fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "the password file " + path + " cannot be opened";
    return std::nullopt;
  }
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "the password file " + path + " is not a regular file";
    return std::nullopt;
  }
  // One permission bit for group or others is enough to refuse the file: 0640 & 077 = 040 fails,
  // while 0600 and 0400 pass.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    error = "the password file " + path +
            " may be read or written by others: make it readable by its owner only (chmod 600)";
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > 1024 * 1024) break;
  }
  ::close(fd);
  return text;
}

class ServerCore final : public QAbstractHttpServer {
 public:
  ServerCore(std::shared_ptr<DataSource> data, ApiLimits limits, std::shared_ptr<std::mutex> mutex,
             std::shared_ptr<std::shared_ptr<const Snapshot>> snapshot,
             std::optional<std::string> passwords, WebServer::Report report)
      : api_(std::move(data), std::move(limits)),
        mutex_(std::move(mutex)),
        snapshot_(std::move(snapshot)),
        passwords_(std::move(passwords)),
        report_(std::move(report)) {}

  // Must run on the server's thread, since the sockets belong to the thread that creates them.
  // Certificate and key are loaded before a server object exists, so those failures leave nothing
  // to remove.
  std::variant<uint16_t, std::string> Listen(const WebSettings& settings) {
    QHostAddress address(QString::fromStdString(settings.address));
    QTcpServer* server = nullptr;
    if (!settings.certificate_file.empty()) {
      QFile cert_file(QString::fromStdString(settings.certificate_file));
      QFile key_file(QString::fromStdString(settings.key_file));
      if (!cert_file.open(QIODevice::ReadOnly))
        return "the certificate " + settings.certificate_file + " cannot be read";
      if (!key_file.open(QIODevice::ReadOnly))
        return "the key " + settings.key_file + " cannot be read";
      const QSslCertificate certificate(&cert_file, QSsl::Pem);
      const QByteArray key_pem = key_file.readAll();
      // QSslKey has to be told the algorithm, so RSA is tried first and then elliptic curve; a key
      // of another kind stays null and is reported below.
      QSslKey key(key_pem, QSsl::Rsa, QSsl::Pem);
      if (key.isNull()) key = QSslKey(key_pem, QSsl::Ec, QSsl::Pem);
      if (certificate.isNull())
        return "the certificate " + settings.certificate_file + " is not a PEM certificate";
      if (key.isNull()) return "the key " + settings.key_file + " is not a PEM private key";
      auto* ssl = new LimitedServer<QSslServer>(this);
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      configuration.setLocalCertificate(certificate);
      configuration.setPrivateKey(key);
      ssl->setSslConfiguration(configuration);
      QObject::connect(ssl, &QSslServer::errorOccurred, this,
                       [this](QSslSocket*, QAbstractSocket::SocketError) {
                         if (report_) report_("web: a TLS connection failed");
                       });
      limited_ = [ssl] { return ssl->QueuedBytes(); };
      server = ssl;
    } else {
      auto* plain = new LimitedServer<QTcpServer>(this);
      limited_ = [plain] { return plain->QueuedBytes(); };
      server = plain;
    }
    if (!server->listen(address, static_cast<quint16>(settings.port))) {
      // Read before the delete, since the text comes from the server object. limited_ still refers
      // to that object, so a core whose Listen failed must take no requests; Start deletes it at
      // once.
      const std::string why = server->errorString().toStdString();
      delete server;
      return "the web server cannot listen on " + settings.address + ":" +
             std::to_string(settings.port) + ": " + why;
    }
    bind(server);
    return server->serverPort();
  }

 protected:
  // The load check adds up the bytes waiting for all clients. Above 64 MiB a request gets a short
  // 503 in place of a full answer, so large answers do not pile up in memory for slow readers.
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    Response r;
    if (passwords_ && !Authorised(request)) {
      r.status = 401;
      r.body = "This station's web server needs a user name and password.\n";
      r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"station\", charset=\"UTF-8\"");
    } else if (limited_ && limited_() > kMaxQueuedBytes) {
      r.status = 503;
      r.body = "The server is busy sending earlier answers: try again shortly.\n";
      r.headers.emplace_back("Retry-After", "5");
    } else {
      Request req;
      req.method = MethodName(request.method());
      req.path = request.url().path(QUrl::FullyDecoded).toStdString();
      for (const auto& [k, v] : request.query().queryItems(QUrl::FullyDecoded)) {
        req.query.emplace_back(k.toStdString(), v.toStdString());
      }
      // Only the pointer is copied under the lock. The copy keeps this snapshot alive while the
      // answer is built, even if SetSnapshot replaces it in between. Before the first SetSnapshot
      // it is null and the API gets an empty snapshot.
      std::shared_ptr<const Snapshot> snapshot;
      {
        std::lock_guard lock(*mutex_);
        snapshot = *snapshot_;
      }
      static const Snapshot kEmpty;
      r = api_.Handle(req, snapshot ? *snapshot : kEmpty);
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(r.content_type));
    responder.writeHeader("Content-Length",
                          QByteArray::number(static_cast<qulonglong>(r.body.size())));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    for (const auto& [k, v] : r.headers)
      responder.writeHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    responder.writeBody(QByteArray::fromStdString(r.body));
    return true;
  }
  // Has nothing to do, as handleRequest always returns true.
  void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

 private:
  // Needs passwords_ to be set, which handleRequest tests first. Key derivation is slow by design,
  // so a header that passed once is remembered by its digest and skips it later. The digests stay
  // valid because passwords_ is fixed for the core's life; an edited password file takes effect at
  // the next Start.
  bool Authorised(const QHttpServerRequest& request) {
    const QByteArray header = request.value("Authorization");
    if (!header.startsWith("Basic ")) return false;
    const QByteArray digest = QCryptographicHash::hash(header, QCryptographicHash::Sha256);
    if (accepted_.count(digest)) return true;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    // Splits at the first colon, so "user1:a:b" means user1 with the password "a:b".
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0) return false;
    if (!CheckPassword(*passwords_, decoded.left(colon).toStdString(),
                       decoded.mid(colon + 1).toStdString())) {
      return false;
    }
    // Keeps the set at 65 digests at most; emptying it only costs each client one more derivation.
    if (accepted_.size() > 64) accepted_.clear();
    accepted_.insert(digest);
    return true;
  }

  Api api_;
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<std::shared_ptr<const Snapshot>> snapshot_;
  std::optional<std::string> passwords_;
  WebServer::Report report_;
  std::function<qint64()> limited_;
  std::set<QByteArray> accepted_;  // digests of Authorization headers already checked
};

WebServer::WebServer()
    : snapshot_mutex_(std::make_shared<std::mutex>()),
      snapshot_(std::make_shared<std::shared_ptr<const Snapshot>>()) {}

WebServer::~WebServer() {
  Stop();
}

// Blocks until the core listens or has failed, so it must not be called on the server's thread. An
// earlier server is stopped first, even when the new settings are then refused.
std::variant<uint16_t, std::string> WebServer::Start(const WebSettings& settings,
                                                     std::shared_ptr<DataSource> data,
                                                     Report report, ApiLimits limits) {
  Stop();
  if (auto problem = CheckWebSettings(settings)) return *problem;
  std::optional<std::string> passwords;
  if (!settings.password_file.empty()) {
    std::string error;
    passwords = ReadPasswordFile(settings.password_file, error);
    if (!passwords) return error;
  }
  thread_ = new QThread;
  thread_->setObjectName("web server");
  thread_->start();
  // The anchor is an object living on the new thread, to which the call that builds the core can
  // be addressed. That call blocks, which keeps the locals captured by reference alive until the
  // lambda is done.
  auto* anchor = new QObject;
  anchor->moveToThread(thread_);
  std::variant<uint16_t, std::string> result = std::string("the web server did not start");
  QMetaObject::invokeMethod(
      anchor,
      [&] {
        core_ = new ServerCore(std::move(data), limits, snapshot_mutex_, snapshot_,
                               std::move(passwords), report);
        result = core_->Listen(settings);
        if (std::holds_alternative<std::string>(result)) {
          delete core_;
          core_ = nullptr;
        }
        delete anchor;
      },
      Qt::BlockingQueuedConnection);
  // No core means Listen failed; Stop then just ends the thread, so Running gives false after a
  // failed Start.
  if (!core_) Stop();
  return result;
}

// The core is deleted on its own thread, where its sockets and timers live, and the blocking call
// ensures it is gone before the event loop ends. Work posted earlier runs first. Called on the
// server's thread, this would deadlock.
void WebServer::Stop() {
  if (!thread_) return;
  if (core_) {
    ServerCore* core = core_;
    core_ = nullptr;
    QMetaObject::invokeMethod(
        core, [core] { delete core; }, Qt::BlockingQueuedConnection);
  }
  thread_->quit();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

// core_ is read without a lock, so a call must not overlap with Start or Stop. Long work delays
// the answers to requests, as both share one thread.
bool WebServer::Post(std::function<void()> work) {
  if (!core_) return false;
  QMetaObject::invokeMethod(core_, std::move(work), Qt::QueuedConnection);
  return true;
}

// The shared copy is made before the lock is taken, so requests do not wait for it. The slot
// belongs to this object and not to the core, so a snapshot may be set before Start and outlasts a
// restart.
void WebServer::SetSnapshot(Snapshot snapshot) {
  auto shared = std::make_shared<const Snapshot>(std::move(snapshot));
  std::lock_guard lock(*snapshot_mutex_);
  *snapshot_ = std::move(shared);
}

}  // namespace hl::web
