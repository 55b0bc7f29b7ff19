#include "DescriptorLimit.h"

namespace norva {
namespace hub {

void RaiseDescriptorLimit() {}

}  // namespace hub
}  // namespace norva
