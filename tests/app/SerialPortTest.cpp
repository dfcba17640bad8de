#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/QtSerialLink.h"
#include "app/SerialPortMap.h"
#include "base/QtScheduler.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal pair: the test keeps the master, the link under test opens the slave through
// <root>/Ports/COM7.
class SerialPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole run
  }

  SerialPortTest() : provider(dir.path()) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
    fs::create_directories(dir.path() + "/Ports");
    fs::create_symlink(slave, dir.path() + "/Ports/COM7");
  }
  ~SerialPortTest() override {
    if (master >= 0) close(master);
  }

  // Pumps events until done() or a second has passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      scheduler.PauseWithEvents(5);
    }
    return true;
  }
  std::string ReadMaster() {
    char buf[256];
    std::string out;
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  void WriteMaster(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  test::TempDir dir;
  QtScheduler scheduler;
  QtSerialLinkProvider provider;
  int master = -1;
  std::string slave;
};

TEST(SerialPortMap, ComNumbersMapToTheTableUnlessAPortsLinkSaysOtherwise) {
  test::TempDir dir;
  const SerialPortMap map(dir.path());
  struct Case {
    int n;
    const char* device;
  };
  for (const Case& c : {Case{1, "/dev/ttyS0"}, Case{10, "/dev/ttyS9"}, Case{11, "/dev/ttyUSB0"},
                        Case{30, "/dev/ttyUSB19"}, Case{31, "/dev/ttyACM0"},
                        Case{50, "/dev/ttyACM19"}, Case{0, ""}, Case{51, ""}}) {
    EXPECT_EQ(map.DevicePath(c.n), c.device) << c.n;
    EXPECT_EQ(map.DeviceShownFor("COM" + std::to_string(c.n)), c.device) << c.n;
  }
  for (const char* name : {"", "COM", "COMx", "COM3a", "LPT1", "com3"})
    EXPECT_EQ(map.DeviceShownFor(name), "") << name;

  // A link wins even when it leads nowhere; the list then shows where it points.
  fs::create_directories(dir.path() + "/Ports");
  fs::create_symlink("/nonexistent/ttyX", dir.path() + "/Ports/COM12");
  fs::create_symlink("/dev/null", dir.path() + "/Ports/COM13");
  EXPECT_EQ(map.DevicePath(12), dir.path() + "/Ports/COM12");
  EXPECT_EQ(map.DeviceShownFor("COM12"), "/nonexistent/ttyX");
  EXPECT_EQ(map.DeviceShownFor("COM13"), "/dev/null");
  EXPECT_EQ(map.DevicePath(14), "/dev/ttyUSB3");

  QtSerialLinkProvider provider(dir.path());
  EXPECT_EQ(provider.CreateLink(0), nullptr);
  EXPECT_EQ(provider.CreateLink(51), nullptr);
  std::unique_ptr<Link> dangling = provider.CreateLink(12);
  ASSERT_NE(dangling, nullptr);
  EXPECT_FALSE(dangling->Open());
  EXPECT_EQ(dangling->LastError().rfind("COM12: ", 0), 0u) << dangling->LastError();
}

// A USB adapter's stable name from the by-id folder is shown beside its device, whether the
// device is reached through the table or through a Ports link; a device without one shows alone.
TEST(SerialPortMap, PortListsShowTheByIdNameOfAUsbAdapter) {
  test::TempDir dir;
  const std::string by_id = dir.path() + "/serial/by-id";
  fs::create_directories(by_id);
  fs::create_directories(dir.path() + "/Ports");
  dir.Write("ttyACM7", "");
  fs::create_symlink("/dev/ttyUSB0", by_id + "/usb-FTDI_FT232R_USB_UART_A9XK3-if00-port0");
  fs::create_symlink("../../ttyACM7", by_id + "/usb-Corvane_Logger_0042-if00");
  fs::create_symlink("../../ttyACM7", by_id + "/usb-Corvane_Logger_0042-if00-alias");
  fs::create_symlink(dir.path() + "/ttyACM7", dir.path() + "/Ports/COM40");
  dir.Write("serial/by-id/not-a-link", "");
  const SerialPortMap map(dir.path(), by_id);
  const std::string acm = fs::canonical(dir.path() + "/ttyACM7").string();
  struct Case {
    const char* port;
    std::string label;
  };
  for (const Case& c : {Case{"COM11", "/dev/ttyUSB0 (usb-FTDI_FT232R_USB_UART_A9XK3-if00-port0)"},
                        Case{"COM12", "/dev/ttyUSB1"}, Case{"COM1", "/dev/ttyS0"},
                        Case{"COM40", acm + " (usb-Corvane_Logger_0042-if00)"}, Case{"COM51", ""}})
    EXPECT_EQ(map.DeviceLabel(c.port), c.label) << c.port;

  // Without the folder (no USB adapter plugged in) nothing is added.
  const SerialPortMap none(dir.path(), dir.path() + "/absent");
  EXPECT_EQ(none.DeviceLabel("COM11"), "/dev/ttyUSB0");
}

TEST_F(SerialPortTest, BytesGoBothWaysOnALineWithOneStopBitAndNoFlowControl) {
  provider.SetMainPortNumber([] { return 7; });  // drives DTR/RTS, which a pty does not have
  EXPECT_EQ(provider.Map().DeviceShownFor("COM7"), fs::canonical(slave).string());
  std::unique_ptr<Link> link = provider.CreateLink(7);
  ASSERT_TRUE(link->SetBaudRate(9600));
  ASSERT_TRUE(link->Open()) << link->LastError();
  std::string received;
  link->SetOnBytes([&](std::string_view b) { received += b; });

  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // A pseudo-terminal forces eight bits without parity itself; stop bits and flow control are ours.
  EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);

  ASSERT_TRUE(link->Write("#\r\n"));
  std::string sent;
  EXPECT_TRUE(PumpUntil([&] { return (sent += ReadMaster()) == "#\r\n"; })) << sent;
  WriteMaster("\r\nERROR\r\n>");
  EXPECT_TRUE(PumpUntil([&] { return received == "\r\nERROR\r\n>"; })) << received;

  // The rate can change while the port is open.
  ASSERT_TRUE(link->SetBaudRate(57600));
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B57600);
  EXPECT_EQ(link->BaudRate(), 57600);

  link->Close();
  EXPECT_FALSE(link->Write("#"));
  EXPECT_EQ(link->LastError(), "COM7: port not open");
}

TEST_F(SerialPortTest, APortHeldOpenCannotBeOpenedAgainUnderAnyName) {
  std::unique_ptr<Link> first = provider.CreateLink(7);
  ASSERT_TRUE(first->Open()) << first->LastError();
  std::unique_ptr<Link> second = provider.CreateLink(7);
  EXPECT_FALSE(second->Open());
  EXPECT_EQ(second->LastError(), "COM7: port in use");
  QtSerialLink direct("COM9", slave);
  EXPECT_FALSE(direct.Open());

  first.reset();  // letting go frees the device
  EXPECT_TRUE(second->Open()) << second->LastError();
}

TEST_F(SerialPortTest, AReceiverThatPumpsEventsStillHearsWhatArrivesMeanwhile) {
  std::unique_ptr<Link> link = provider.CreateLink(7);
  ASSERT_TRUE(link->Open()) << link->LastError();
  std::string received;
  bool heard_during_pause = false;
  link->SetOnBytes([&](std::string_view b) {
    const bool first = received.empty();
    received += b;
    if (!first) return;
    WriteMaster("second");
    // A sequence waiting inside a handler, as the command dialogue's pauses do.
    PumpUntil([&] { return received.find("second") != std::string::npos; });
    heard_during_pause = received.find("second") != std::string::npos;
  });
  WriteMaster("first>");
  EXPECT_TRUE(PumpUntil([&] { return received == "first>second"; })) << received;
  EXPECT_TRUE(heard_during_pause);
}

TEST_F(SerialPortTest, DiscardDropsWhatArrivedButWasNotHandedOn) {
  std::unique_ptr<Link> link = provider.CreateLink(7);
  ASSERT_TRUE(link->Open()) << link->LastError();
  std::string received;
  link->SetOnBytes([&](std::string_view b) { received += b; });

  WriteMaster("stale line\r");
  usleep(50 * 1000);  // in the kernel, not yet read
  link->DiscardReceive();
  WriteMaster("fresh>");
  EXPECT_TRUE(PumpUntil([&] { return received.find('>') != std::string::npos; }));
  EXPECT_EQ(received, "fresh>");
}

TEST_F(SerialPortTest, AVanishedDeviceFailsTheNextWrite) {
  std::unique_ptr<Link> link = provider.CreateLink(7);
  ASSERT_TRUE(link->Open()) << link->LastError();
  close(master);
  master = -1;
  EXPECT_TRUE(PumpUntil([&] { return !link->IsOpen(); }));
  EXPECT_FALSE(link->Write("#\r\n"));
  // The reason is the device's, not a port that someone closed.
  EXPECT_EQ(link->LastError().rfind("COM7: ", 0), 0u);
  EXPECT_NE(link->LastError(), "COM7: port not open");
}

TEST_F(SerialPortTest, ANumberBoundToALinkNeverFallsBackToTheTable) {
  const std::string link = dir.path() + "/Ports/COM7";
  EXPECT_EQ(provider.Map().DevicePath(7), link);
  auto first = provider.CreateLink(7);
  ASSERT_TRUE(first->Open()) << first->LastError();
  first->Close();

  // The device's link goes away (a simulated instrument ended, an adapter pulled): the number
  // stays the link's, so the port cannot be opened, rather than becoming /dev/ttyS6.
  fs::remove(link);
  EXPECT_EQ(provider.Map().DevicePath(7), link);
  EXPECT_EQ(provider.Map().DeviceShownFor("COM7"), link);
  std::unique_ptr<Link> lost = provider.CreateLink(7);
  ASSERT_NE(lost, nullptr);
  EXPECT_FALSE(lost->Open());

  // Back through the same link only.
  fs::create_symlink(slave, link);
  auto back = provider.CreateLink(7);
  EXPECT_TRUE(back->Open()) << back->LastError();
  // A number never bound to a link keeps the table.
  EXPECT_EQ(provider.Map().DevicePath(8), "/dev/ttyS7");
}

}  // namespace
}  // namespace hl
