#include "registry/RegisterRequest.h"

#include "JsonTextStart.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

namespace {

// The first of duplicate keys counts.
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* pszKey)
{
    const auto it = object.FindMember(pszKey);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

const rapidjson::Value* FindInt(const rapidjson::Value& object, const char* pszKey)
{
    const rapidjson::Value* pValue = FindMember(object, pszKey);
    return pValue != nullptr && pValue->IsInt() ? pValue : nullptr;
}

const rapidjson::Value* FindArray(const rapidjson::Value& object, const char* pszKey)
{
    const rapidjson::Value* pValue = FindMember(object, pszKey);
    return pValue != nullptr && pValue->IsArray() ? pValue : nullptr;
}

// Items that are not strings are skipped; a string counts up to its first NUL.
void CollectStrings(const rapidjson::Value& array, std::set<std::string>& setItems)
{
    for (const rapidjson::Value& item : array.GetArray()) {
        if (item.IsString()) {
            setItems.emplace(item.GetString());
        }
    }
}

}  // namespace

bool ParseRegisterRequest(const char* pData, size_t nLen, RegisterRequest& request)
{
    const size_t nStart = JsonTextStart(pData, nLen);
    rapidjson::Document doc;
    rapidjson::MemoryStream stream(pData + nStart, nLen - nStart);
    // Iterative, so the sender's nesting depth costs heap, never the thread's stack.
    doc.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
    // The reader takes a NUL byte for the end of the text; what follows it counts.
    if (doc.HasParseError() || stream.Tell() != nLen - nStart || !doc.IsObject()) {
        return false;
    }
    const rapidjson::Value* pBlack = FindInt(doc, "is_black");
    const rapidjson::Value* pReg = FindInt(doc, "is_reg");
    const rapidjson::Value* pClients = FindArray(doc, "client_list");
    const rapidjson::Value* pTypes = FindArray(doc, "type_list");
    if (pBlack == nullptr || pReg == nullptr || pClients == nullptr || pTypes == nullptr) {
        return false;
    }
    request.bBlack = pBlack->GetInt() != 0;
    request.bReg = pReg->GetInt() != 0;
    const rapidjson::Value* pQps = FindInt(doc, "qps");
    request.nQps = pQps != nullptr ? pQps->GetInt() : -1;
    CollectStrings(*pClients, request.setClientName);
    CollectStrings(*pTypes, request.setMsgType);
    return true;
}
