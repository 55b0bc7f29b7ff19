// Who is connected: the client table copied out, each IPC client with what the
// transport knows of its peer, and the answer to a list query built from it.
#include "IpcPrivate.h"

#include "platform/KsuIpc.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

namespace norva {

namespace {

using CJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The transport's view of the connection; left 0 when it has closed meanwhile.
void AddPeer(IpcClientSnapshot& snapshot, void* pConnId)
{
    IpcPeerInfo peer{};
    // Set before the transport is asked, so a connection that has closed meanwhile still shows its
    // id beside the zero figures.
    snapshot.nConnId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pConnId));
    if (IpcServerGetPeerInfo(pConnId, &peer) != 0) {
        return;
    }
    snapshot.nPid = peer.nPid;
    snapshot.nUid = peer.nUid;
    snapshot.nGid = peer.nGid;
    snapshot.nConnectedAtMs = peer.nConnectedAtMs;
    snapshot.nQueuedBytes = peer.nQueuedBytes;
    snapshot.nSent = peer.nSent;
    snapshot.nRefused = peer.nRefused;
    snapshot.nWithheld = peer.nWithheld;
}

// RFC 3339 in UTC with milliseconds, from the days since the epoch by the civil
// calendar's arithmetic, so no system call is needed.
std::string Rfc3339(uint64_t nMs)
{
    // Dividing before the cast keeps every 64-bit millisecond count within the signed range.
    const int64_t nDays = static_cast<int64_t>(nMs / 86400000);
    const uint64_t nMsOfDay = nMs % 86400000;
    // Counts days from 1 March of year 0 instead of 1 January 1970. Years that start in March have
    // their leap day last, so month lengths follow one formula.
    const int64_t nShifted = nDays + 719468;
    // The calendar repeats every 400 years, which is 146097 days. 29 February 2000 is day 11016,
    // shifted 730484, so era 4 and day 146096 of it, the last one.
    const int64_t nEra = nShifted / 146097;
    const int64_t nDayOfEra = nShifted - nEra * 146097;
    // Takes out the leap days passed so far so that 365 divides evenly, giving 0 to 399. For day
    // 146096 this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a
    // year outside the era.
    const int64_t nYearOfEra = (nDayOfEra - nDayOfEra / 1460 + nDayOfEra / 36524 - nDayOfEra / 146096) / 365;
    const int64_t nDayOfYear = nDayOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
    // Months count from March as 0, and every five of them from there span 153 days. Day of year
    // 365 gives 1827 / 153 = 11, February, and then day 365 - 337 + 1 = 29.
    const int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;
    const int64_t nDay = nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1;
    const int64_t nMonth = nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9;
    // January and February close a March-based year, so they belong to the next civil one: 399 + 4
    // * 400 + 1 = 2000.
    const int64_t nYear = nYearOfEra + nEra * 400 + (nMonth <= 2 ? 1 : 0);
    char szText[96];
    std::snprintf(szText, sizeof(szText), "%04lld-%02lld-%02lldT%02u:%02u:%02u.%03uZ", static_cast<long long>(nYear),
                  static_cast<long long>(nMonth), static_cast<long long>(nDay),
                  static_cast<unsigned>(nMsOfDay / 3600000), static_cast<unsigned>(nMsOfDay / 60000 % 60),
                  static_cast<unsigned>(nMsOfDay / 1000 % 60), static_cast<unsigned>(nMsOfDay % 1000));
    return szText;
}

void WriteString(CJsonWriter& writer, const std::string& strValue)
{
    // The length is passed explicitly because a client name may contain NUL bytes; the writer
    // escapes them.
    writer.String(strValue.data(), static_cast<rapidjson::SizeType>(strValue.size()));
}

void WriteList(CJsonWriter& writer, const char* pszKey, const std::set<std::string>& setItem)
{
    writer.Key(pszKey);
    writer.StartArray();
    for (const std::string& strItem : setItem) {
        WriteString(writer, strItem);
    }
    writer.EndArray();
}

// One line of the answer: the name in UTF-8, the lists as the table holds them.
void WriteClient(CJsonWriter& writer, const IpcClientSnapshot& client)
{
    writer.StartObject();
    writer.Key("name");
    WriteString(writer, ksu::CStringUtil::s2s_utf8(client.strName));
    writer.Key("virtual");
    writer.Bool(client.bVirtual);
    WriteList(writer, "white_types", client.setWhiteMsgType);
    WriteList(writer, "black_types", client.setBlackMsgType);
    WriteList(writer, "white_clients", client.setWhiteClient);
    WriteList(writer, "black_clients", client.setBlackClient);
    // A virtual client has no connection, so these keys are absent rather than zero. An IPC client
    // whose peer lookup failed still gets them, with connected_at at the 1970 epoch.
    if (!client.bVirtual) {
        writer.Key("id");
        writer.Uint64(client.nConnId);
        writer.Key("pid");
        writer.Uint(client.nPid);
        writer.Key("uid");
        writer.Uint(client.nUid);
        writer.Key("gid");
        writer.Uint(client.nGid);
        writer.Key("connected_at");
        WriteString(writer, Rfc3339(client.nConnectedAtMs));
        writer.Key("queued_bytes");
        writer.Uint64(client.nQueuedBytes);
        writer.Key("sent");
        writer.Uint64(client.nSent);
        writer.Key("refused");
        writer.Uint64(client.nRefused);
        writer.Key("withheld");
        writer.Uint64(client.nWithheld);
    }
    writer.EndObject();
}

}  // namespace

// The table is copied under its shared lock; the transport is asked after.
std::vector<IpcClientSnapshot> CIpcPrivate::GetClientSnapshot()
{
    std::vector<IpcClientSnapshot> vecClient;
    std::vector<void*> vecConnId;
    {
        // Disconnecting deletes the client object under the exclusive lock, so everything needed
        // from pClientIntf is copied out while this guard lives.
        ksu::CReadLockUtil guard(m_clientLock);
        vecClient.reserve(m_lstClient.size());
        for (const IpcClientInfo& info : m_lstClient) {
            IpcClientSnapshot snapshot;
            snapshot.strName = info.pClientIntf->strClientName;
            snapshot.bVirtual = !info.pClientIntf->bIpcClient;
            snapshot.setWhiteMsgType = info.setWhiteMsgType;
            snapshot.setBlackMsgType = info.setBlackMsgType;
            snapshot.setWhiteClient = info.setWhiteClient;
            snapshot.setBlackClient = info.setBlackClient;
            snapshot.nQps = info.pClientIntf->nQps;
            vecClient.push_back(std::move(snapshot));
            // Pushed for virtual clients too, so that index i means the same client in both
            // vectors.
            vecConnId.push_back(info.pClientIntf->pConnId);
        }
    }
    for (size_t i = 0; i < vecClient.size(); ++i) {
        if (!vecClient[i].bVirtual) {
            AddPeer(vecClient[i], vecConnId[i]);
        }
    }
    return vecClient;
}

// strName: UTF-8 from the wire; empty asks for every client.
void CIpcPrivate::AnswerListQuery(void* pConnId, const std::string& strName)
{
    // Table names were converted to the local encoding at connect, so the query's name is
    // converted the same way before comparing.
    const std::string strLocalName = ksu::CStringUtil::utf8_s2s(strName);
    std::string strAnswer;
    for (const IpcClientSnapshot& client : GetClientSnapshot()) {
        // Names need not be unique: each client with the name gives its own line.
        if (!strName.empty() && client.strName != strLocalName) {
            continue;
        }
        // A writer produces one JSON document, so each client gets a fresh one. Line breaks inside
        // strings are escaped, which leaves the newline added below as a reliable separator.
        rapidjson::StringBuffer buffer;
        CJsonWriter writer(buffer);
        WriteClient(writer, client);
        strAnswer.append(buffer.GetString(), buffer.GetSize());
        strAnswer += '\n';
    }
    // Sent even when no client matched, so the asker gets an empty answer instead of none.
    IpcServerSendQueryReply(pConnId, strAnswer.data(), static_cast<int>(strAnswer.size()));
}

void OnIpcQuery(void* pConnId, const char* pArg, int nLen)
{
    // Without an instance the query is dropped and no reply is sent.
    if (CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance()) {
        // A null or empty argument becomes the empty name, which lists every client.
        pCore->AnswerListQuery(pConnId, std::string(pArg != nullptr && nLen > 0 ? pArg : "",
                                                    pArg != nullptr && nLen > 0 ? static_cast<size_t>(nLen) : 0));
    }
}

}  // namespace norva
