/*
 * Every check takes one shared_ptr snapshot of the policy and asks it, so a reload on another
 * thread can neither change nor free the policy in the middle of a check. Load reads the file into
 * a separate object and swaps the pointer only on success.
 */
#include "PolicyHolder.h"

#include "PolicyPrincipals.h"

namespace ksu {

namespace {

const PolicyPeer& OrNobody(const PolicyPeer* pPeer)
{
    static const PolicyPeer s_nobody;
    return pPeer != nullptr ? *pPeer : s_nobody;
}

}  // namespace

bool CPolicyHolder::Load(const std::string& strPath, std::string& strError)
{
    std::shared_ptr<const CPolicy> pPolicy;
    if (!LoadPolicyFile(strPath, pPolicy, strError)) {
        return false;
    }
    // The pointer goes in before the flag: a thread that sees Active() true must find a policy in
    // Current().
    std::atomic_store(&m_pPolicy, pPolicy);
    m_bActive.store(true, std::memory_order_release);
    return true;
}

std::shared_ptr<const CPolicy> CPolicyHolder::Current() const { return std::atomic_load(&m_pPolicy); }

bool CPolicyHolder::MayTakeName(const PolicyPeer& peer, const std::string& strName) const
{
    const std::shared_ptr<const CPolicy> pPolicy = Current();
    return pPolicy == nullptr || pPolicy->MayTakeName(peer, strName);
}

bool CPolicyHolder::MaySend(const PolicyPeer* pPeer, const std::string& strType) const
{
    const std::shared_ptr<const CPolicy> pPolicy = Current();
    return pPolicy == nullptr || pPolicy->MaySend(OrNobody(pPeer), strType);
}

bool CPolicyHolder::MayReceive(const PolicyPeer* pPeer, const char* pType, size_t nType) const
{
    struct LastType {
        std::shared_ptr<const CPolicy> pPolicy;
        std::string strType;
        int nRule = -1;
    };
    thread_local LastType s_last;
    const std::shared_ptr<const CPolicy> pPolicy = Current();
    if (pPolicy == nullptr) {
        return true;
    }
    // A rule number means something only within its own policy, so a reload invalidates the cached
    // one even for the same type. Holding the old policy here also keeps its address from being
    // reused by a new one, which would make the pointers compare equal.
    if (s_last.pPolicy != pPolicy || s_last.strType.compare(0, std::string::npos, pType, nType) != 0) {
        s_last.pPolicy = pPolicy;
        s_last.strType.assign(pType, nType);
        s_last.nRule = pPolicy->receive.FirstMatch(s_last.strType);
    }
    return pPolicy->MayReceive(OrNobody(pPeer), s_last.nRule);
}

bool CPolicyHolder::MayIntrospect(const PolicyPeer& peer) const
{
    const std::shared_ptr<const CPolicy> pPolicy = Current();
    // Unlike the other checks, this one does not pass everybody when no policy is loaded: the peer
    // must be among the platform's default introspectors.
    return pPolicy != nullptr ? pPolicy->MayIntrospect(peer) : AdmitsAny(DefaultIntrospectors(), peer);
}

}  // namespace ksu
