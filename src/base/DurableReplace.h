#pragma once
// Puts a finished temporary file in place of its target so that a power cut leaves either the old
// file or the new one whole: the temporary's data reach the disk first, then the rename, then the
// folder that records it.

#include <optional>
#include <string>

namespace hl {

// On failure the temporary is removed, the target is left as it was, and the reason is returned.
std::optional<std::string> ReplaceDurably(const std::string& temporary, const std::string& target);

}  // namespace hl
