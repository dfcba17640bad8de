// The e-mail and web-hook routes against real servers on 127.0.0.1: an SMTP sink (aiosmtpd, with
// STARTTLS and a login) and an HTTP listener, each started per test on a free port. The logic
// runs on the virtual clock (the retries' back-off); the servers answer in real time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/VirtualScheduler.h"
#include "quality/Alarms.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "warning/AlertDispatcher.h"

namespace hl::warn {
namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;

const char kPython[] = "/usr/bin/python3";

std::string Server(const char* name) {
  return std::string(HL_WARNING_SERVERS) + "/" + name;
}

// Real time bounds the wait while virtual time stands still: the loop runs what is due, tests
// pred, then sleeps 2 ms so that the servers can answer. It never calls AdvanceBy, so a test that
// waits for a retry must advance the clock itself first. pred is tested before the limit, so it
// gets at least one look.
template <typename Pred>
bool PumpUntil(VirtualScheduler& vs, Pred pred,
               std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    vs.ProcessEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A sink program on a port of its own; its files under folder.
class Sink {
 public:
  Sink(std::string script, int port, std::string folder, std::vector<std::string> extra = {})
      : script_(std::move(script)), port_(port), folder_(std::move(folder)), extra_(extra) {
    // The folder has to exist before Start, which puts the process's output files there.
    fs::create_directories(folder_);
  }
  bool Start() {
    // A marker left from an earlier start would end the wait below at once, before the new process
    // is listening.
    fs::remove(folder_ + "/ready");
    std::vector<std::string> args = {kPython, script_, std::to_string(port_), folder_};
    // The script gets its port and folder first and the options after them, as in "smtp_sink.py
    // 40001 /tmp/x/mail --tls cert.pem key.pem".
    args.insert(args.end(), extra_.begin(), extra_.end());
    if (!process_.Start(args, folder_ + "/out.log", folder_ + "/err.log")) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(folder_ + "/ready")) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void Stop() { process_.Stop(std::chrono::seconds(5)); }
  // What it kept, oldest first.
  std::vector<std::string> Kept(const std::string& ext) const {
    std::vector<std::string> out;
    // Files are numbered from 1 without gaps, and the first missing number ends the list. With
    // 1.eml and 2.eml there, Kept(".eml")[0] is the text of 1.eml; with none the result is empty.
    for (int n = 1; fs::exists(folder_ + "/" + std::to_string(n) + ext); ++n)
      out.push_back(ReadFile(folder_ + "/" + std::to_string(n) + ext));
    return out;
  }

 private:
  std::string script_;
  int port_;
  std::string folder_;
  std::vector<std::string> extra_;
  hl::test::ChildProcess process_;
};

class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest()
      : vs(EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 0)),
        log(vs.clock()),
        board(&log, ""),
        dispatcher(std::make_unique<AlertDispatcher>(vs, log, dir.File("Alerts"))) {
    // The dispatcher is attached to the board before any Configure, and the restart test keeps the
    // same order. The station name set next is what the mail's "(station Pier)" is checked
    // against.
    dispatcher->Observe(board);
    dispatcher->station_of = [](const Alarm&) { return std::string("Pier"); };
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test gets as far as starting a sink
    // without its interpreter.
    if (!fs::exists(kPython)) GTEST_SKIP() << "python3 is not installed";
  }
  void Raise(const std::string& channel, double value) {
    // The key is "high:" plus the channel, and a later Clear must name the same key to end this
    // alarm. std::to_string writes six decimals, so 2.123 becomes "2.123000"; the tests look for
    // "2.123", which matches as the start of it.
    board.Raise("high:" + channel, AlarmKind::kHigh, channel,
                channel + " above 2.0: " + std::to_string(value), vs.clock().NowUtc());
  }
  bool Logged(const std::string& text) const {
    for (const LogMessage& m : log.Recent())
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
  // A self-signed certificate for 127.0.0.1, made with openssl.
  bool MakeCertificate() {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        dir.File("key.pem") + "' -out '" + dir.File("cert.pem") + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // The order of these members matters: log takes its clock from vs, board writes to log, and
  // dispatcher uses vs, log and a folder inside dir. They are built from the top down and
  // destroyed from the bottom up, so the dispatcher goes before everything it refers to.
  hl::test::TempDir dir;
  VirtualScheduler vs;
  MessageLog log;
  AlarmBoard board;
  std::unique_ptr<AlertDispatcher> dispatcher;
};

TEST_F(DeliveryTest, MailGoesThroughStartTlsWithTheLoginAndSaysWhatWhereWhenAndTheLevel) {
  if (!MakeCertificate()) GTEST_SKIP() << "openssl cannot make a certificate";
  const int port = hl::test::FreePort();
  Sink sink(Server("smtp_sink.py"), port, dir.File("mail"),
            {"--tls", dir.File("cert.pem"), dir.File("key.pem"), "--auth", "station", "s3cret-pw"});
  ASSERT_TRUE(sink.Start());
  // The file is made readable by its owner alone before Configure reads the settings; with mode
  // 0644 the route refuses it, as the next test shows.
  dir.Write("smtp.cred", "username=station\npassword=s3cret-pw\n");
  ::chmod(dir.File("smtp.cred").c_str(), 0600);
  AlertSettings s;
  s.area = "Pier harbour entrance";
  s.latitude = 50.1;
  s.longitude = -5.05;
  s.mqtt.enabled = false;
  s.email.enabled = true;
  s.smtp_url = "smtp://127.0.0.1:" + std::to_string(port);
  s.smtp_from = "pier@station.example";
  s.smtp_to = {"duty@port.example", "harbourmaster@port.example"};
  s.smtp_credentials = dir.File("smtp.cred");
  // A self-signed certificate is its own issuer, so the file the server presents also serves as
  // the authority the client checks it against.
  s.smtp_ca_file = dir.File("cert.pem");
  dispatcher->Configure(s);

  Raise("Pier Tide", 2.123);
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->email().Delivered() == 1; }))
      << ReadFile(dir.File("mail/err.log"));
  ASSERT_EQ(sink.Kept(".eml").size(), 1u);
  const std::string mail = sink.Kept(".eml")[0];
  EXPECT_NE(mail.find("X-TLS: yes"), std::string::npos);
  EXPECT_NE(mail.find("X-Envelope-To: duty@port.example"), std::string::npos);
  EXPECT_NE(mail.find("X-Envelope-To: harbourmaster@port.example"), std::string::npos);
  EXPECT_NE(mail.find("Subject: [Harbourline] ALERT Moderate: Pier Tide above 2.0: 2.123"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("What:  High sea level: Pier Tide above 2.0: 2.123"), std::string::npos);
  EXPECT_NE(mail.find("Where: Pier harbour entrance (station Pier), 50.10000, -5.05000"),
            std::string::npos);
  EXPECT_NE(mail.find("When:  raised 2026-03-01T12:00:00Z"), std::string::npos);
  EXPECT_NE(mail.find("Level: Moderate"), std::string::npos);
  EXPECT_EQ(mail.find("http"), std::string::npos) << "no links";

  // Cleared: a second mail says so. The password is never in the log.
  board.Clear("high:Pier Tide", "below 1.9", vs.clock().NowUtc());
  // Delivered() counts on from the first mail, so 2 means the raise and the clear have both gone
  // out.
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->email().Delivered() == 2; }));
  EXPECT_NE(sink.Kept(".eml")[1].find("Subject: [Harbourline] CLEARED"), std::string::npos);
  for (const LogMessage& m : log.Recent()) EXPECT_EQ(m.text.find("s3cret"), std::string::npos);
  // A delivered message must leave no file behind in the route's queue folder, or it would go out
  // again after a restart.
  EXPECT_TRUE(fs::is_empty(dir.File("Alerts/Email")));
  sink.Stop();
}

TEST_F(DeliveryTest, ACredentialsFileOthersMayReadIsRefusedAndAServerWithoutStartTlsToo) {
  const int port = hl::test::FreePort();
  Sink sink(Server("smtp_sink.py"), port, dir.File("mail"));  // plain SMTP: no STARTTLS
  ASSERT_TRUE(sink.Start());
  dir.Write("smtp.cred", "username=station\npassword=s3cret-pw\n");
  ::chmod(dir.File("smtp.cred").c_str(), 0644);
  AlertSettings s;
  s.mqtt.enabled = false;
  s.email.enabled = true;
  s.smtp_url = "smtp://127.0.0.1:" + std::to_string(port);
  s.smtp_from = "pier@station.example";
  s.smtp_to = {"duty@port.example"};
  s.smtp_credentials = dir.File("smtp.cred");
  dispatcher->Configure(s);
  // The refusal comes from Configure itself: no alarm has been raised and no events have been
  // pumped yet.
  EXPECT_TRUE(Logged("E-mail alerts are not sent"));
  std::string why;
  EXPECT_FALSE(dispatcher->SendTest("email", &why));
  EXPECT_EQ(why, "the SMTP credentials file was refused");

  // Without credentials but with STARTTLS required, the plain server is not used.
  s.smtp_credentials.clear();
  // A second Configure on the same dispatcher replaces the settings, so the refusal above no
  // longer holds and the route gets as far as trying the server.
  dispatcher->Configure(s);
  Raise("Pier Tide", 2.2);
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->email().Failing(); }));
  EXPECT_TRUE(sink.Kept(".eml").empty());
  // A failing route is itself an alarm on the board, under "dispatch:" and the route's name.
  EXPECT_TRUE(board.IsActive("dispatch:email"));
  EXPECT_TRUE(Logged("Alert e-mail not delivered"));
  sink.Stop();
}

TEST_F(DeliveryTest, ServersAwayQueueRetryWithBackOffAndDeliverEverythingOnceTheyReturn) {
  // Nothing listens on these ports until the sinks start further down, so each early attempt fails
  // to connect. The numbers are kept so that the sinks can later appear at the addresses already
  // configured.
  const int mail_port = hl::test::FreePort();
  const int hook_port = hl::test::FreePort();
  AlertSettings s;
  s.mqtt.enabled = false;
  s.email.enabled = true;
  s.smtp_url = "smtp://127.0.0.1:" + std::to_string(mail_port);
  s.smtp_from = "pier@station.example";
  s.smtp_to = {"duty@port.example"};
  // The sink of this test is started without --tls and offers no STARTTLS, so the requirement has
  // to be off for its mail to get through.
  s.smtp_starttls = false;
  s.webhook.enabled = true;
  s.webhook_urls = {"http://127.0.0.1:" + std::to_string(hook_port) + "/hook"};
  s.queue_limit = 3;
  // Only the high alarms: each route's failure would otherwise go through the other one.
  s.email.kinds = s.webhook.kinds = {"high"};
  dispatcher->Configure(s);

  // Five alarms while both servers are away: each route keeps three on disk, the one under way
  // and the newest two.
  for (int i = 0; i < 5; ++i) Raise("Channel " + std::to_string(i), 2.1 + i);
  ASSERT_TRUE(PumpUntil(
      vs, [&] { return dispatcher->email().Failing() && dispatcher->webhook().Failing(); }));
  EXPECT_TRUE(board.IsActive("dispatch:email"));
  EXPECT_TRUE(board.IsActive("dispatch:webhook"));
  EXPECT_EQ(dispatcher->email().Pending(), 3u);
  EXPECT_EQ(dispatcher->webhook().Pending(), 3u);
  // Channel 0 is under way and stays. Channels 1 to 4 wait behind it, but the limit of 3 leaves
  // room for two, so 1 and 2 are dropped and 0, 3 and 4 remain.
  EXPECT_EQ(dispatcher->email().Dropped(), 2u);
  EXPECT_TRUE(Logged("The web hook queue is full (3 messages)"));

  // The back-off doubles: a retry after 5 s, the next after 10 s more.
  const auto failures = [&] {
    int n = 0;
    for (const LogMessage& m : log.Recent())
      n += m.text.find("Alert web hook not delivered") != std::string::npos;
    return n;
  };
  // The first failure is already in the log, so later ones are counted from here rather than from
  // zero.
  const int before = failures();
  vs.AdvanceBy(5000);
  ASSERT_TRUE(PumpUntil(vs, [&] { return failures() == before + 1; }));
  // 9 s is one second short of the 10 s back-off. The real pause after it gives an attempt made
  // too early time to fail, and the second ProcessEvents lets that failure reach the log, where
  // the count would show it.
  vs.AdvanceBy(9000);
  vs.ProcessEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  vs.ProcessEvents();
  EXPECT_EQ(failures(), before + 1) << "not retried before its 10 s";
  EXPECT_TRUE(Logged("trying again in 10 s"));

  // The program stops and starts again: what waited is still on disk and goes out then.
  dispatcher.reset();
  // The old dispatcher is destroyed first with reset(). Assigning the new one directly would build
  // it while the old one still existed, with two of them on the same queue folder.
  dispatcher = std::make_unique<AlertDispatcher>(vs, log, dir.File("Alerts"));
  dispatcher->Observe(board);
  Sink mail(Server("smtp_sink.py"), mail_port, dir.File("mail"));
  Sink hook(Server("http_sink.py"), hook_port, dir.File("hook"));
  ASSERT_TRUE(mail.Start());
  ASSERT_TRUE(hook.Start());
  // Both sinks are already up when the routes are configured. The clock is not advanced after
  // this, so the messages found on disk have to go out without waiting for a back-off.
  dispatcher->Configure(s);
  ASSERT_TRUE(PumpUntil(
      vs,
      [&] { return dispatcher->email().Pending() == 0 && dispatcher->webhook().Pending() == 0; }))
      << mail.Kept(".eml").size() << " " << hook.Kept(".post").size();
  // These two stop the test on a wrong count, since the loop below indexes three entries of each
  // list.
  ASSERT_EQ(mail.Kept(".eml").size(), 3u);
  ASSERT_EQ(hook.Kept(".post").size(), 3u);
  // In order, the oldest two waiting dropped.
  for (int i = 0; i < 3; ++i) {
    // Positions 0, 1 and 2 map to channels 0, 3 and 4.
    const std::string name = "Channel " + std::to_string(i == 0 ? 0 : i + 2);
    EXPECT_NE(mail.Kept(".eml")[static_cast<size_t>(i)].find(name), std::string::npos) << i;
    EXPECT_NE(hook.Kept(".post")[static_cast<size_t>(i)].find(name), std::string::npos) << i;
  }
  EXPECT_NE(hook.Kept(".post")[0].find("Path: /hook\nContent-Type: application/cap+xml\n"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.File("Alerts/Email")));
  EXPECT_TRUE(fs::is_empty(dir.File("Alerts/Webhook")));
  mail.Stop();
  hook.Stop();
}

TEST_F(DeliveryTest, AWebHookAnswerThatIsNoSuccessIsRetriedAndTheBodiesAreValidCapOrJson) {
  const int port = hl::test::FreePort();
  Sink hook(Server("http_sink.py"), port, dir.File("hook"));
  ASSERT_TRUE(hook.Start());
  // While this file exists the sink answers with the status in it and keeps no post, which is why
  // just one is found after the retry. Removing the file brings back a success answer.
  dir.Write("hook/status", "503");
  AlertSettings s;
  s.mqtt.enabled = false;
  s.webhook.enabled = true;
  s.webhook.kinds = {"high"};
  s.webhook_urls = {"http://127.0.0.1:" + std::to_string(port) + "/cap"};
  dispatcher->Configure(s);
  board.Raise("silent:Station 1", AlarmKind::kSilent, "Station 1", "Station 1 silent",
              vs.clock().NowUtc());  // not a kind this route takes
  Raise("Pier Tide", 2.3);
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->webhook().Failing(); }));
  EXPECT_TRUE(Logged("the server answered HTTP 503"));
  fs::remove(dir.File("hook/status"));
  // The retry is due only in virtual time, so without this step the wait below would run into its
  // limit.
  vs.AdvanceBy(OutboxRoute::kRetryFirstMs);
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->webhook().Delivered() == 1; }));
  ASSERT_EQ(hook.Kept(".post").size(), 1u);
  const std::string post = hook.Kept(".post")[0];
  // A kept post is its header lines, a blank line and the body; the + 2 steps over the two
  // newlines.
  const std::string xml = post.substr(post.find("\n\n") + 2);
  dir.Write("hook.xml", xml);
  const std::string check = "xmllint --noout --schema '" + std::string(HL_WARNING_FIXTURES) +
                            "/CAP-v1.2.xsd' '" + dir.File("hook.xml") + "' >/dev/null 2>&1";
  // The exit status is 0 only if the body fits the schema. A missing xmllint gives another status,
  // so this test needs it installed.
  EXPECT_EQ(std::system(check.c_str()), 0) << xml;
  EXPECT_FALSE(board.IsActive("dispatch:webhook")) << "cleared once delivered again";

  // JSON for a hook that wants it: what python's parser reads back.
  s.webhook_json = true;
  // The format changes between raise and clear, so the alarm announced as XML is cancelled as
  // JSON.
  dispatcher->Configure(s);
  board.Clear("high:Pier Tide", "below 1.9", vs.clock().NowUtc());
  ASSERT_TRUE(PumpUntil(vs, [&] { return dispatcher->webhook().Delivered() == 2; }));
  const std::string json_post = hook.Kept(".post")[1];
  EXPECT_NE(json_post.find("Content-Type: application/json"), std::string::npos);
  dir.Write("hook.json", json_post.substr(json_post.find("\n\n") + 2));
  // A parse error or a failed assert ends python with a non-zero status, so one exit code covers
  // both the syntax and the two fields.
  const std::string parse = std::string(kPython) +
                            " -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                            "assert d['msgType']=='Cancel' and d['info']['event']=='High sea "
                            "level'\" '" +
                            dir.File("hook.json") + "'";
  EXPECT_EQ(std::system(parse.c_str()), 0) << json_post;
  hook.Stop();
}

}  // namespace
}  // namespace hl::warn
