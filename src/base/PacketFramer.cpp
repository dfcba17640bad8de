/*
 * Finds packet boundaries in bytes that stay in the port's buffer; text is copied only when
 * PacketText() cuts out a finished packet. FindEnd() keeps its progress as offsets into the held
 * bytes, PacketText() relies on the start offset it left, and Dropped() shifts the offsets once
 * bytes leave the front. So PacketText() has to run after a successful FindEnd() and before
 * Dropped().
 */
#include "base/PacketFramer.h"

#include <algorithm>

#include "base/FramedPort.h"

namespace hl {

namespace {

// Where a search for `needle` may resume once `held` has been searched without finding it: the
// last needle.size() - 1 bytes could still begin a match.
size_t ResumeAt(std::string_view held, std::string_view needle, size_t from) {
  // With 10 bytes held and a 2-byte needle the search resumes at 9, the last byte, which may be
  // the first half of a match.
  const size_t tail = held.size() >= needle.size() ? held.size() - needle.size() + 1 : 0;
  return std::max(from, tail);
}

}  // namespace

void PacketFramer::SetFraming(std::string start, std::string end, bool include_delimiters) {
  start_ = std::move(start);
  end_ = std::move(end);
  include_delimiters_ = include_delimiters;
  ResetSearch();
}

void PacketFramer::Enable() {
  enabled_ = true;
  port_.SchedulePass();
}

size_t PacketFramer::FindEnd(std::string_view held) {
  size_t body = 0;
  if (!start_.empty()) {
    if (start_at_ == kNone) {
      const size_t at = held.find(start_, start_search_);
      if (at == std::string_view::npos) {
        start_search_ = ResumeAt(held, start_, 0);
        return kNone;
      }
      start_at_ = at;
    }
    body = start_at_ + start_.size();
  }
  // Without an end string at least one byte must follow the start string.
  if (end_.empty()) return held.size() > body ? held.size() : kNone;
  // Starts behind the start string, so an end string inside or before it cannot end the packet.
  end_search_ = std::max(end_search_, body);
  const size_t at = held.find(end_, end_search_);
  if (at == std::string_view::npos) {
    end_search_ = ResumeAt(held, end_, body);
    return kNone;
  }
  return at + end_.size();
}

std::string PacketFramer::PacketText(std::string_view held, size_t end) const {
  const size_t first = start_.empty() ? 0 : start_at_;
  if (include_delimiters_) return std::string(held.substr(first, end - first));
  const size_t body = first + start_.size();
  return std::string(held.substr(body, end - end_.size() - body));
}

void PacketFramer::Dropped(size_t count) {
  if (start_at_ != kNone && start_at_ < count) {
    // The start string itself went: look for the next one from the beginning.
    ResetSearch();
    return;
  }
  if (start_at_ != kNone) start_at_ -= count;
  start_search_ = start_search_ > count ? start_search_ - count : 0;
  end_search_ = end_search_ > count ? end_search_ - count : 0;
}

void PacketFramer::ResetSearch() {
  start_at_ = kNone;
  start_search_ = 0;
  end_search_ = 0;
}

}  // namespace hl
