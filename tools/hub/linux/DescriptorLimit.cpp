/*
 * Raises the soft limit on open files to the hard limit, which needs no privilege; a failure is
 * logged and the caller goes on.
 */
#include "DescriptorLimit.h"

#include "platform/KsuUtil.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace norva {
namespace hub {

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) {
        return;
    }
    // Kept for the warning, since the next line overwrites the field.
    const rlim_t nSoft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, nullptr, 0,
                                             "cannot raise the open file limit from %llu: %s",
                                             static_cast<unsigned long long>(nSoft), std::strerror(errno));
    }
}

}  // namespace hub
}  // namespace norva
