#include "registry/RegisterRequest.h"

#include "JsonTextStart.h"
#include "norvaProtocol/RegisterPayload.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace norva {

namespace {

// The members of the root object that a request is made of.
enum class Member { kNone, kBlack, kReg, kQps, kClients, kTypes };

// Reads the request as the text goes by: the four sets are filled as their items
// come, and the reading stops once they pass the limits. Values nested below the
// root's members, and members other than these, are only skipped.
class CRequestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CRequestReader> {
public:
    CRequestReader(RegisterRequest& request, const RegisterLimits& limits) : m_request(request), m_limits(limits) {}

    // Every required member came first under its key, with its type.
    bool IsComplete() const { return m_oBlack && m_oReg && m_bClientsArray && m_bTypesArray; }
    void Finish()
    {
        m_request.bBlack = *m_oBlack != 0;
        m_request.bReg = *m_oReg != 0;
        m_request.nQps = m_oQps.value_or(-1);
    }

    bool Null() { return Scalar(std::nullopt); }
    bool Bool(bool) { return Scalar(std::nullopt); }
    bool Int(int nValue) { return Scalar(nValue); }
    bool Uint(unsigned nValue) { return Scalar(IntIfInRange(nValue)); }
    bool Int64(int64_t nValue) { return Scalar(IntIfInRange(nValue)); }
    bool Uint64(uint64_t nValue)
    {
        return Scalar(nValue <= INT_MAX ? IntIfInRange(static_cast<int64_t>(nValue)) : std::nullopt);
    }
    bool Double(double) { return Scalar(std::nullopt); }
    bool String(const char* pStr, rapidjson::SizeType nLen, bool)
    {
        if (m_nDepth == 2 && m_pCollect != nullptr) {
            return AddItem(pStr, nLen);
        }
        return Scalar(std::nullopt);
    }
    bool StartObject()
    {
        TakeMember();
        ++m_nDepth;
        return true;
    }
    bool Key(const char* pStr, rapidjson::SizeType nLen, bool)
    {
        if (m_nDepth == 1) {
            m_eMember = FirstOf(std::string(pStr, nLen));
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --m_nDepth;
        return true;
    }
    bool StartArray()
    {
        if (m_nDepth == 0) {
            return false;  // the root must be an object
        }
        const Member eMember = TakeMember();
        if (m_nDepth == 1 && eMember == Member::kClients) {
            m_bClientsArray = true;
            m_pCollect = &m_request.setClientName;
        } else if (m_nDepth == 1 && eMember == Member::kTypes) {
            m_bTypesArray = true;
            m_pCollect = &m_request.setMsgType;
        }
        ++m_nDepth;
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (--m_nDepth == 1) {
            m_pCollect = nullptr;
        }
        return true;
    }

private:
    static std::optional<int32_t> IntIfInRange(int64_t nValue)
    {
        return nValue >= INT_MIN && nValue <= INT_MAX ? std::optional<int32_t>(static_cast<int32_t>(nValue))
                                                      : std::nullopt;
    }

    // The first of duplicate keys counts: a later one's value is skipped.
    Member FirstOf(const std::string& strKey)
    {
        static const std::pair<const char*, Member> kMembers[] = {{ksu::kRegisterKeyBlack, Member::kBlack},
                                                                  {ksu::kRegisterKeyReg, Member::kReg},
                                                                  {ksu::kRegisterKeyQps, Member::kQps},
                                                                  {ksu::kRegisterKeyClients, Member::kClients},
                                                                  {ksu::kRegisterKeyTypes, Member::kTypes}};
        for (const auto& member : kMembers) {
            if (strKey == member.first) {
                const unsigned nBit = 1u << static_cast<unsigned>(member.second);
                const bool bFirst = (m_nSeen & nBit) == 0;
                m_nSeen |= nBit;
                return bFirst ? member.second : Member::kNone;
            }
        }
        return Member::kNone;
    }

    // The member whose value starts now, if the value belongs to the root.
    Member TakeMember()
    {
        const Member eMember = m_nDepth == 1 ? m_eMember : Member::kNone;
        if (m_nDepth == 1) {
            m_eMember = Member::kNone;
        }
        return eMember;
    }

    // A value that is not a container: kept when it is an integer member's.
    bool Scalar(std::optional<int32_t> oInt)
    {
        if (m_nDepth == 0) {
            return false;  // the root must be an object
        }
        switch (TakeMember()) {
        case Member::kBlack: m_oBlack = oInt; break;
        case Member::kReg: m_oReg = oInt; break;
        case Member::kQps: m_oQps = oInt; break;
        default: break;
        }
        return true;
    }

    // An item counts up to its first NUL.
    bool AddItem(const char* pStr, rapidjson::SizeType nLen)
    {
        const size_t nItemLen = static_cast<size_t>(std::find(pStr, pStr + nLen, '\0') - pStr);
        if (nItemLen > m_limits.nMaxEntryBytes) {
            m_request.eRefusal = RegisterRefusal::kEntryTooLong;
            return false;
        }
        m_pCollect->emplace(pStr, nItemLen);
        if (m_pCollect->size() > m_limits.nMaxEntries) {
            m_request.eRefusal = RegisterRefusal::kTooManyEntries;
            return false;
        }
        return true;
    }

    RegisterRequest& m_request;
    const RegisterLimits& m_limits;
    size_t m_nDepth = 0;  // 1 inside the root object
    Member m_eMember = Member::kNone;
    unsigned m_nSeen = 0;
    std::set<std::string>* m_pCollect = nullptr;
    std::optional<int32_t> m_oBlack;
    std::optional<int32_t> m_oReg;
    std::optional<int32_t> m_oQps;
    bool m_bClientsArray = false;
    bool m_bTypesArray = false;
};

}  // namespace

bool ParseRegisterRequest(const char* pData, size_t nLen, RegisterRequest& request, const RegisterLimits& limits)
{
    const size_t nStart = JsonTextStart(pData, nLen);
    rapidjson::MemoryStream stream(pData + nStart, nLen - nStart);
    CRequestReader handler(request, limits);
    rapidjson::Reader reader;
    // Iterative, so the sender's nesting depth costs heap, never the thread's stack.
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    // The reader takes a NUL byte for the end of the text; what follows it counts.
    if (reader.HasParseError() || stream.Tell() != nLen - nStart || !handler.IsComplete()) {
        return false;
    }
    handler.Finish();
    return true;
}

}  // namespace norva
