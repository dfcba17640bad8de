/*
 * Makes the serial link provider for root; the caller owns it.
 */
#include "app/ui/PortProvider.h"

namespace hl {

std::unique_ptr<QtSerialLinkProvider> CreatePortProvider(const std::string& root) {
  return std::make_unique<QtSerialLinkProvider>(root);
}

}  // namespace hl
