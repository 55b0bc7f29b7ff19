// The hub serves many connections, and a service starts with a soft limit of
// open descriptors far below what the system allows it.
#ifndef NORVA_HUB_DESCRIPTOR_LIMIT_H
#define NORVA_HUB_DESCRIPTOR_LIMIT_H

namespace norva {
namespace hub {

// POSIX: raises the soft RLIMIT_NOFILE to the hard limit (a warning in the log
// when it cannot). Windows has no such limit on handles.
void RaiseDescriptorLimit();

}  // namespace hub
}  // namespace norva

#endif
