#pragma once
// A station on the virtual clock with its instrument port on a memory link, the command dialogue
// on top, and a scripted instrument at the far end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedInstrument.h"
#include "support/StationFixture.h"

namespace hl::test {

class DialogueFixture : public CommandDialogueFixture {
 protected:
  DialogueFixture()
      : CommandDialogueFixture(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0)),
        instrument(scheduler, pair.B()) {
    ctx.MainPort().SetLink(ports.CreateLink(1));
    EXPECT_TRUE(ctx.MainPort().Open());
  }

  ScriptedInstrument instrument;
};

}  // namespace hl::test
