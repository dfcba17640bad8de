#include "network/MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "network/TlsDiagnosis.h"

namespace hl::net {
namespace {

// The library must be initialised before its other calls, and threads of two connections can
// overlap when an abandoned connect is still under way, hence the once flag.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

struct ConnectedEvent {};
struct Lost {
  std::string reason;
};
struct Published {
  int id;
};
struct Subscribed {};
struct Message {
  std::string topic;
  std::string payload;
  bool retained;
};
using Event = std::variant<ConnectedEvent, Lost, Published, Subscribed, Message>;

}  // namespace

// One connection: its libmosquitto handle and thread, and the events waiting for the logic thread.
struct MqttClient::Session {
  std::mutex mutex;  // guards mosq against its destruction, events, delivery_posted
  mosquitto* mosq = nullptr;
  std::vector<Event> events;
  // True from the post until Deliver takes the events, so a burst of three events costs one post
  // and one delivery of three.
  bool delivery_posted = false;
  std::atomic<bool> stop{false};
  std::atomic<bool> goodbye{false};
  std::atomic<bool> ended{false};
  std::condition_variable ended_cv;
  std::weak_ptr<MqttClient*> owner;
  // Used by the network thread even after the client has let go of the session, so the scheduler
  // must outlive that thread.
  Scheduler* scheduler = nullptr;

  void Push(Event e) {
    std::lock_guard lock(mutex);
    // Once the owner has let go (Disconnect, under this lock) the scheduler may be gone too: a
    // connect still under way ends without a word.
    if (stop) return;
    events.push_back(std::move(e));
    if (delivery_posted) return;
    delivery_posted = true;
    std::weak_ptr<MqttClient*> weak = owner;
    scheduler->Post([weak] {
      if (auto self = weak.lock(); self && *self) (*self)->Deliver();
    });
  }
};

namespace {

// The broker's answer to a connection it refused. MQTT 3.1.1 answers with its own codes (4 bad
// user name or password, 5 not authorised), MQTT 5 with reason codes (134, 135).
std::string RefusalText(int rc) {
  if (rc == 4 || rc == 5 || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED)
    return "not authorised (the user name or password is not accepted)";
  if (rc >= 128) return mosquitto_reason_string(rc);
  return mosquitto_connack_string(rc);
}

// What a failed call of the library means. The library knows a TLS failure only as such; the
// handshake made again on the side says which (unknown CA, expired, name mismatch).
std::string FailureText(const BrokerOptions& o, int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  if (rc == MOSQ_ERR_TLS && o.tls) {
    TlsTarget target{o.host, o.port, o.ca_file, o.cert_file, o.key_file};
    if (auto why = DiagnoseTls(target)) return "TLS: " + *why;
  }
  return mosquitto_strerror(rc);
}

void Run(std::shared_ptr<MqttClient::Session> s, BrokerOptions o) {
  using Session = MqttClient::Session;
  InitLibrary();
  const bool keep_session = o.session_expiry_s > 0 && !o.client_id.empty();
  mosquitto* mosq =
      mosquitto_new(o.client_id.empty() ? nullptr : o.client_id.c_str(), !keep_session, s.get());
  auto finish = [&](std::string reason) {
    if (!reason.empty()) s->Push(Lost{std::move(reason)});
    {
      std::lock_guard lock(s->mutex);
      s->mosq = nullptr;
    }
    if (mosq) mosquitto_destroy(mosq);
    s->ended = true;
    s->ended_cv.notify_all();
  };
  if (!mosq) return finish("the client cannot be made");
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION,
                       o.mqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_threaded_set(mosq, true);
  mosquitto_connect_callback_set(mosq, [](mosquitto*, void* ctx, int rc) {
    auto* session = static_cast<Session*>(ctx);
    if (rc == 0) {
      session->Push(ConnectedEvent{});
    } else {
      session->Push(Lost{"the broker refused the connection: " + RefusalText(rc)});
      session->stop = true;
    }
  });
  mosquitto_publish_callback_set(mosq, [](mosquitto*, void* ctx, int mid) {
    static_cast<Session*>(ctx)->Push(Published{mid});
  });
  mosquitto_subscribe_callback_set(mosq, [](mosquitto*, void* ctx, int, int, const int*) {
    static_cast<Session*>(ctx)->Push(Subscribed{});
  });
  mosquitto_message_callback_set(mosq, [](mosquitto*, void* ctx, const mosquitto_message* m) {
    Message msg;
    msg.topic = m->topic ? m->topic : "";
    if (m->payloadlen > 0)
      msg.payload.assign(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
    msg.retained = m->retain;
    static_cast<Session*>(ctx)->Push(std::move(msg));
  });

  if (!o.username.empty())
    mosquitto_username_pw_set(mosq, o.username.c_str(),
                              o.password.empty() ? nullptr : o.password.c_str());
  if (o.tls) {
    const int rc = mosquitto_tls_set(mosq, o.ca_file.empty() ? nullptr : o.ca_file.c_str(), nullptr,
                                     o.cert_file.empty() ? nullptr : o.cert_file.c_str(),
                                     o.key_file.empty() ? nullptr : o.key_file.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return finish(std::string("TLS cannot be set up: ") + mosquitto_strerror(rc));
  }
  if (!o.will_topic.empty())
    mosquitto_will_set(mosq, o.will_topic.c_str(), static_cast<int>(o.will_payload.size()),
                       o.will_payload.data(), 1, true);

  {
    std::lock_guard lock(s->mutex);
    s->mosq = mosq;
  }
  mosquitto_property* properties = nullptr;
  if (keep_session && o.mqtt5)
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 static_cast<uint32_t>(o.session_expiry_s));
  int rc =
      mosquitto_connect_bind_v5(mosq, o.host.c_str(), o.port, o.keepalive_s, nullptr, properties);
  mosquitto_property_free_all(&properties);
  if (rc != MOSQ_ERR_SUCCESS)
    return finish("cannot connect to " + o.host + ":" + std::to_string(o.port) + ": " +
                  FailureText(o, rc));
  while (!s->stop) {
    rc = mosquitto_loop(mosq, 50, 1);
    if (rc != MOSQ_ERR_SUCCESS && !s->stop)
      return finish("connection to " + o.host + ":" + std::to_string(o.port) +
                    " lost: " + FailureText(o, rc));
  }
  if (s->goodbye) {
    // What was handed over before the goodbye still goes out, then the DISCONNECT.
    mosquitto_disconnect(mosq);
    for (int i = 0; i < 20 && mosquitto_loop(mosq, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
  }
  finish({});
}

}  // namespace

MqttClient::MqttClient(Scheduler& scheduler)
    : scheduler_(scheduler), self_(std::make_shared<MqttClient*>(this)) {}

MqttClient::~MqttClient() {
  Disconnect();
  *self_ = nullptr;
}

void MqttClient::Connect(const BrokerOptions& options) {
  Disconnect();
  auto session = std::make_shared<Session>();
  session->owner = self_;
  session->scheduler = &scheduler_;
  session_ = session;
  subscriptions_pending_ = 0;
  mqtt5_ = options.mqtt5;
  std::thread(Run, session, options).detach();
}

void MqttClient::Disconnect() {
  if (!session_) return;
  std::shared_ptr<Session> s = std::move(session_);
  session_.reset();
  const bool was_connected = connected_;
  connected_ = false;
  {
    std::lock_guard lock(s->mutex);
    s->goodbye = true;
    s->stop = true;
  }
  // A connection says goodbye within a moment. A connect still under way (an unreachable host)
  // is not waited for: its thread holds its own reference and ends by itself.
  if (!was_connected) return;
  std::unique_lock lock(s->mutex);
  s->ended_cv.wait_for(lock, std::chrono::seconds(1), [&] { return s->ended.load(); });
}

int MqttClient::Publish(std::string_view topic, std::string_view payload, int qos, bool retain) {
  if (!session_ || !connected_) return -1;
  std::lock_guard lock(session_->mutex);
  if (!session_->mosq) return -1;
  int mid = -1;
  const std::string t(topic);
  const int rc = mosquitto_publish(session_->mosq, &mid, t.c_str(),
                                   static_cast<int>(payload.size()), payload.data(), qos, retain);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool MqttClient::Subscribe(std::string_view filter, int qos, bool retained_again) {
  if (!session_ || !connected_) return false;
  std::lock_guard lock(session_->mutex);
  if (!session_->mosq) return false;
  const std::string f(filter);
  const bool sent =
      !retained_again && mqtt5_
          ? mosquitto_subscribe_v5(session_->mosq, nullptr, f.c_str(), qos,
                                   MQTT_SUB_OPT_SEND_RETAIN_NEW, nullptr) == MOSQ_ERR_SUCCESS
          : mosquitto_subscribe(session_->mosq, nullptr, f.c_str(), qos) == MOSQ_ERR_SUCCESS;
  if (sent) ++subscriptions_pending_;
  return sent;
}

bool MqttClient::Unsubscribe(std::string_view filter) {
  if (!session_ || !connected_) return false;
  std::lock_guard lock(session_->mutex);
  if (!session_->mosq) return false;
  const std::string f(filter);
  return mosquitto_unsubscribe(session_->mosq, nullptr, f.c_str()) == MOSQ_ERR_SUCCESS;
}

void MqttClient::Deliver() {
  std::shared_ptr<Session> s = session_;
  if (!s) return;
  std::vector<Event> events;
  {
    std::lock_guard lock(s->mutex);
    events.swap(s->events);
    s->delivery_posted = false;
  }
  for (Event& e : events) {
    // A handler may end this session (Disconnect, or Connect anew): the rest is stale then.
    if (session_ != s) return;
    if (std::holds_alternative<ConnectedEvent>(e)) {
      connected_ = true;
      if (on_connected) on_connected();
    } else if (auto* lost = std::get_if<Lost>(&e)) {
      connected_ = false;
      session_.reset();
      s->stop = true;
      if (on_lost) on_lost(lost->reason);
      return;
    } else if (auto* p = std::get_if<Published>(&e)) {
      if (on_published) on_published(p->id);
    } else if (std::holds_alternative<Subscribed>(e)) {
      if (subscriptions_pending_ > 0) --subscriptions_pending_;
      if (on_subscribed) on_subscribed();
    } else if (auto* m = std::get_if<Message>(&e)) {
      if (on_message) on_message(m->topic, m->payload, m->retained);
    }
  }
}

}  // namespace hl::net
