#include "PlatformFlags.h"

namespace norva {
namespace tools {

std::string UnavailableFlagReason(const std::string&) { return std::string(); }

}  // namespace tools
}  // namespace norva
