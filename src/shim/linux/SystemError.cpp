#include "shim/SystemError.h"

#include <cerrno>

namespace norva {
namespace shim {

int LastErrorCode() { return errno; }

void SetLastErrorCode(int nCode) { errno = nCode; }

}  // namespace shim
}  // namespace norva
