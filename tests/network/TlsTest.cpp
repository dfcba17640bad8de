// A publisher against real mosquitto brokers with TLS on 127.0.0.1, each serving one of the test
// certificates (tests/support/tls): what the program says when it refuses the broker names the
// reason an operator must mend.

#include <gtest/gtest.h>

#include <string>

#include "base/MessageLog.h"
#include "base/VirtualScheduler.h"
#include "network/Network.h"
#include "network/NetworkTestSupport.h"
#include "support/Broker.h"
#include "support/TestSupport.h"

namespace hl::net {
namespace {

using test::PumpUntil;
using test::SettingsFor;

const std::string kTls = HL_TLS_DIR;

// Returns the first match in the order Recent() gives. An empty string means no such message has
// been logged yet, which the refusal test polls for.
std::string BrokerAwayText(const MessageLog& log) {
  for (const LogMessage& m : log.Recent())
    if (m.text.find("Broker away") != std::string::npos) return m.text;
  return {};
}

struct TlsCase {
  const char* name;
  const char* server_cert;  // what the broker presents
  const char* ca;           // the authority the station trusts
  const char* host;         // the name the station connects to
  const char* said;         // empty: the connection is made
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its name
// rather than the raw bytes of the struct.
void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << c.name;
}

class TlsTest : public ::testing::TestWithParam<TlsCase> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp() keeps the test body from running at all.
    if (hl::test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  }
  // Must stay declared before log, which is built from its clock; members are constructed in
  // declaration order.
  VirtualScheduler vs{EncodeDate(2027, 1, 5)};
  MessageLog log{vs.clock()};
  hl::test::TempDir root;
};

TEST_P(TlsTest, ARefusedBrokerCertificateSaysWhy) {
  const TlsCase& c = GetParam();
  // One server.key serves all the cases, so each certificate named in the table has to be issued
  // for that same key.
  hl::test::Broker broker("cafile " + kTls + "/ca.crt\ncertfile " + kTls + "/" + c.server_cert +
                          "\nkeyfile " + kTls + "/server.key\n");
  ASSERT_TRUE(broker.Start()) << broker.Log();
  NetworkSettings s = SettingsFor(broker, "north");
  s.host = c.host;
  s.tls = true;
  s.ca_file = kTls + "/" + c.ca;
  Network net(vs, log, root.path());
  ASSERT_TRUE(net.Configure(s));
  if (std::string(c.said).empty()) {
    EXPECT_TRUE(PumpUntil(vs, [&] { return net.Connected(); })) << net.StateText();
  } else {
    // A fatal assertion, so the text checks below never run on an empty message.
    ASSERT_TRUE(PumpUntil(vs, [&] { return !BrokerAwayText(log).empty(); })) << net.StateText();
    const std::string said = BrokerAwayText(log);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // The generic wording must not turn up even beside the specific reason.
    EXPECT_EQ(said.find("A TLS error occurred"), std::string::npos) << said;
    EXPECT_FALSE(net.Connected());
  }
  net.Stop();
}

// The last argument names each instance after its case, so these names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsTest,
    ::testing::Values(
        TlsCase{"Trusted", "server.crt", "ca.crt", "127.0.0.1", ""},
        TlsCase{"TrustedByName", "server.crt", "ca.crt", "localhost", ""},
        TlsCase{"UnknownCa", "server.crt", "other-ca.crt", "127.0.0.1",
                "TLS: unknown CA: the broker's certificate, issued by CN=Harbourline Test CA, is "
                "signed by no authority of the CA file "},
        TlsCase{"Expired", "expired.crt", "ca.crt", "127.0.0.1",
                "TLS: certificate expired: the broker's certificate was valid until 2020-02-01 "
                "00:00:00 UTC"},
        TlsCase{"NameMismatch", "wrong-name.crt", "ca.crt", "127.0.0.1",
                "TLS: name mismatch: the broker's certificate is made out for "
                "broker.example.org, not for 127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hl::net
