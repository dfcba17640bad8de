#pragma once

namespace hl {

class TMainForm;

// Walks the communications wizard to the instrument on COM<com> once the start-up sequence has
// made "Comms Wizard" available, as the operator would: the warning's "Next", "Communicate",
// the port chosen with the stored type and rate, "Next", and "Next" on "Communicate". From there
// the pages are the operator's.
void ConnectAtStart(TMainForm& form, int com);

}  // namespace hl
