// The server's connections counted for the connection limits: in total, per
// peer user, and those still without HELLO in the order they came.
//
// A part of the peer book (PeerBook.h).
//
// Threads: the transport thread only.
#ifndef KSUIPC_CONNECTION_COUNTS_H
#define KSUIPC_CONNECTION_COUNTS_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace ksu {

class CConnectionCounts {
public:
    enum class Admission { Admitted, UserFull, TotalFull };

    void SetLimits(size_t nMaxPending, size_t nMaxPerUser, size_t nMaxTotal);
    // Whether one more connection of that user fits.
    Admission Admit(const std::string& strUser) const;
    // Counts a connection that has yet to say HELLO. Returns the id of the oldest
    // such connection when there are now too many of them (it is to be closed), else 0.
    uint64_t Add(uint64_t nId, const std::string& strUser);
    void HelloCame(uint64_t nId);
    void Remove(uint64_t nId);

    size_t Total() const { return m_mapUserOf.size(); }
    size_t OfUser(const std::string& strUser) const;

private:
    size_t m_nMaxPending = SIZE_MAX;
    size_t m_nMaxPerUser = SIZE_MAX;
    size_t m_nMaxTotal = SIZE_MAX;
    std::unordered_map<uint64_t, std::string> m_mapUserOf;
    std::unordered_map<std::string, size_t> m_mapPerUser;
    std::set<uint64_t> m_setPending;  // ids grow, so the first is the oldest
};

}  // namespace ksu

#endif
