#pragma once
// Puts a finished temporary file in place of its target so that a power cut leaves either the old
// file or the new one whole: the temporary's data reach the disk first, then the rename, then the
// folder that records it.

#include <optional>
#include <string>

namespace hl {

// What becomes of the temporary when the replace fails before its rename.
enum class TemporaryOnFailure { kRemove, kKeep };

// On failure the target is left as it was and the reason is returned; the temporary is removed,
// or kept for the caller (a received file that must not be lost).
std::optional<std::string> ReplaceDurably(
    const std::string& temporary, const std::string& target,
    TemporaryOnFailure on_failure = TemporaryOnFailure::kRemove);

}  // namespace hl
