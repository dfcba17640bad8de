#pragma once

namespace hl {

// Where the failure page and the instrument error dialog send the user for help.
inline constexpr char kSupportLine[] =
    "For help, call Corvane Software support: the telephone number and e-mail address are in the "
    "Harbourline manual.";

}  // namespace hl
