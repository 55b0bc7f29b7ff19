// The policy in force, swapped whole by a reload, and the checks the core asks
// for each message. Without a policy every check passes at the cost of one
// atomic load.
//
// Threads: any, at once.
#ifndef KSUIPC_POLICY_HOLDER_H
#define KSUIPC_POLICY_HOLDER_H

#include "Policy.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace ksu {

class CPolicyHolder {
public:
    // Puts the file's policy in force; false with why, the policy in force kept.
    bool Load(const std::string& strPath, std::string& strError);
    // Null while none was loaded.
    std::shared_ptr<const CPolicy> Current() const;
    bool Active() const { return m_bActive.load(std::memory_order_acquire); }
    // A peer unknown to the caller (null) is checked as one admitted by no rule.
    bool MayTakeName(const PolicyPeer& peer, const std::string& strName) const;
    bool MaySend(const PolicyPeer* pPeer, const std::string& strType) const;
    // The type's rule is looked up once per message and thread: the receivers
    // of one message cost one check each, and no copy of the type.
    bool MayReceive(const PolicyPeer* pPeer, const char* pType, size_t nType) const;
    bool MayIntrospect(const PolicyPeer& peer) const;

private:
    std::shared_ptr<const CPolicy> m_pPolicy;  // through the atomic functions only
    std::atomic<bool> m_bActive{false};
};

}  // namespace ksu

#endif
