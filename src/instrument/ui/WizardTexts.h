#pragma once

namespace hl {

// Where the instrument error dialog sends the user for help: sections the manual has.
inline constexpr char kSupportLine[] =
    "For help, see \"Talking to the instrument\" and \"When something is wrong\" in the "
    "Harbourline manual (menu Manuals).";

}  // namespace hl
