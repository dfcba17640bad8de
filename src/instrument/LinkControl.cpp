#include "instrument/LinkControl.h"

namespace hl {

LinkControl::LinkControl(InstrumentContext& ctx) : ctx_(ctx) {}

bool LinkControl::WriteRaw(std::string_view text) { return ctx_.MainPort().Write(text); }

bool LinkControl::WritePaced(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!ctx_.MainPort().Write(text.substr(i, 1))) return false;
    PauseWithEvents(100);
  }
  return true;
}

bool LinkControl::WriteCommandText(std::string_view text) {
  if (ctx_.links.Type == LinkType::Radio) return WriteRaw(text);
  return WritePaced(text);
}

int64_t LinkControl::ReplyPollMs() const {
  return ctx_.links.Type == LinkType::Radio || ctx_.links.Type == LinkType::Rs485 ? 1000 : 100;
}

int64_t LinkControl::InterrogationReplyPauseMs() const {
  return ctx_.links.Type == LinkType::Rs485 ? 2000 : 0;
}

int64_t LinkControl::SetupReplyPauseMs() const {
  return ctx_.links.Type == LinkType::Rs485 ? 2000 : 500;
}

int64_t LinkControl::FirstInterruptExtraPauseMs() const {
  return ctx_.links.Type == LinkType::Radio ? 2000 : 0;
}

}  // namespace hl
