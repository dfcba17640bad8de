#pragma once

namespace hl {

class TMainForm;

// Walks the communications wizard to the instrument on COM<com> once the start-up sequence has
// made "Comms Wizard" available, as the operator would: the warning's "Next", "Communicate",
// the port chosen with the stored type and rate, "Next", and "Next" on "Communicate". With run,
// a connection that was established goes on with "Run" and "Next" on "Prepare to Run", into live
// mode; otherwise, and whenever a page is not the one expected, the pages are the operator's.
void ConnectAtStart(TMainForm& form, int com, bool run = false);

}  // namespace hl
