// Any bytes from the line, in any split, must be decoded into headers and subpackets or refused
// without crashing or growing without bound, and must never leave the receiver stuck: it ends
// within its time-outs whatever came in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/VirtualScheduler.h"
#include "instrument/ZmodemFrames.h"
#include "instrument/ZmodemReceiver.h"

namespace {

using namespace hl::zmodem;

// Checks what the decoder reports and that a decoded subpacket encodes and decodes again.
struct Checker final : FrameHandler {
  void OnHeader(const Header&) override {}
  void OnSubpacket(std::string_view data, char end) override {
    if (data.size() > kMaxSubpacket || end < kZcrce || end > kZcrcw) std::abort();
    if (depth > 0) {
      if (data != expected) std::abort();
      return;
    }
    std::string again = EncodeBinaryHeader(Header::AtPosition(kZdata, 0), true);
    AppendSubpacket(again, data, kZcrce, true);
    Checker inner;
    inner.depth = 1;
    inner.expected = std::string(data);
    FrameDecoder decoder;
    decoder.Feed(again, inner);
  }
  void OnError(DecodeError) override {}
  void OnCancel() override {}
  int depth = 0;
  std::string expected;
};

// Keeps the file in memory, bounded by the receiver's limit.
class MemorySink final : public hl::ZmodemFileSink {
 public:
  bool Begin(std::string&) override {
    bytes.clear();
    return true;
  }
  bool Append(std::string_view b, std::string&) override {
    bytes.append(b);
    return true;
  }
  bool Commit(std::string&) override { return true; }
  void Abandon() override {}
  std::string bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the input is split into reads.
  const size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  FrameDecoder decoder;
  Checker checker;
  for (size_t at = 0; at < input.size(); at += piece)
    decoder.Feed(input.substr(at, piece), checker);

  hl::VirtualScheduler scheduler;
  size_t written = 0;
  hl::ZmodemReceiver receiver(scheduler, [&](std::string_view b) {
    written += b.size();
    return true;
  });
  bool finished = false;
  receiver.SetOnFinished([&](const hl::ZmodemResult&) { finished = true; });
  MemorySink sink;
  receiver.StartReceive(sink, {-1, 1 << 20});
  for (size_t at = 0; at < input.size(); at += piece) receiver.Feed(input.substr(at, piece));
  scheduler.AdvanceBy(3 * 60 * 1000);
  if (!finished || sink.bytes.size() > (1u << 20)) std::abort();
  return 0;
}
