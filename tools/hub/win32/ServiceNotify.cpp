#include "ServiceNotify.h"

namespace norva {
namespace hub {

void NotifyServiceManager(const char*) {}

}  // namespace hub
}  // namespace norva
