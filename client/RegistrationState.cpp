/*
 * Folds register and unregister operations into net sets of names, then turns those sets back into
 * requests. Apply updates one of two lists, picked by bBlack, and an nQps shared by both.
 * ReplayRequests reads that state without changing it.
 */
#include "RegistrationState.h"

#include "ksuIpc/TransportClient.h"

namespace norva {

namespace {

std::vector<std::string> VectorOf(const std::set<std::string>& setName)
{
    return std::vector<std::string>(setName.begin(), setName.end());
}

}  // namespace

void CRegistrationState::ApplyNames(Names& names, const std::vector<std::string>& vecName, bool bReg)
{
    std::set<std::string>& setInto = bReg ? names.setAdded : names.setRemoved;
    std::set<std::string>& setOutOf = bReg ? names.setRemoved : names.setAdded;
    for (const std::string& strName : vecName) {
        // Erasing from the opposite set keeps a name in one set at most, so the latest operation
        // wins: adding "a", then removing it, leaves it only in setRemoved.
        setOutOf.erase(strName);
        setInto.insert(strName);
    }
}

void CRegistrationState::Apply(const RegisterOp& op)
{
    List& list = m_lists[op.bBlack ? 1 : 0];
    ApplyNames(list.types, op.vecType, op.bReg);
    ApplyNames(list.clients, op.vecClient, op.bReg);
    // Zero is stored; a negative value keeps the earlier nQps.
    if (op.nQps >= 0) {
        m_nQps = op.nQps;
    }
}

std::vector<std::string> CRegistrationState::ReplayRequests() const
{
    std::vector<std::string> vecRequest;
    const auto add = [&](bool bBlack, bool bReg, const std::set<std::string>& setClient,
                         const std::set<std::string>& setType) {
        if (setClient.empty() && setType.empty()) {
            return;
        }
        // Only the first request carries nQps; later ones pass -1.
        const int nQps = vecRequest.empty() ? m_nQps : -1;
        vecRequest.push_back(
            ksu::CTransportClient::BuildRegisterRequest(bBlack, bReg, VectorOf(setClient), VectorOf(setType), nQps));
    };
    for (const bool bBlack : {false, true}) {
        const List& list = m_lists[bBlack ? 1 : 0];
        add(bBlack, true, list.clients.setAdded, list.types.setAdded);
        add(bBlack, false, list.clients.setRemoved, list.types.setRemoved);
    }
    // With no names to replay, a request with empty lists still carries nQps.
    if (vecRequest.empty() && m_nQps >= 0) {
        vecRequest.push_back(ksu::CTransportClient::BuildRegisterRequest(false, true, {}, {}, m_nQps));
    }
    return vecRequest;
}

}  // namespace norva
