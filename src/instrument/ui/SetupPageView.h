#pragma once
// A set-up or calibration page drawn from its model: a widget per control, laid out by the page
// base, what the user does forwarded to the model and the model's state copied back after it.

#include <functional>
#include <memory>

#include "base/Scheduler.h"
#include "instrument/SetupPages.h"

namespace hl {

class WizardPage;

struct SetupPageActions {
  std::function<PageId(SetupPage&)> next;
  std::function<PageId(SetupPage&)> back;
  std::function<void(PageId)> go;
  // Whether a sequence runs now: the page's buttons then do nothing.
  std::function<bool()> busy;
};

// The page owns the model. The scheduler paces the pages that show a ticking clock.
WizardPage* MakeSetupPageView(std::unique_ptr<SetupPage> model, SetupPageActions actions,
                              Scheduler& scheduler);

}  // namespace hl
