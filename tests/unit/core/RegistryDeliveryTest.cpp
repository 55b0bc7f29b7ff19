/*
 * Checks CIpcPrivate::IsDeliverable, which decides whether one message goes to one client, against
 * a table of cases. The loop turns each row into a client entry and a message and compares the
 * answer with the expected one. The function works on these values alone, so no core, transport or
 * queue is started. The rules have an order, and many rows satisfy several of them at once to show
 * which one wins.
 */
#include "CoreFixture.h"

#include <set>
#include <string>

namespace norva {
namespace test {
namespace {

// The rows fill these fields by position. The four lists have the same type, so swapping two of
// them still compiles and silently tests something else: white comes before black, and within each
// pair types come before clients.
struct DeliveryCase {
    // Printed when a row fails; the shared loop would otherwise not show which row it was.
    const char* pszWhy;
    // Tested as bits, not as a number: 2 and 3 let a message through, while 1 stops it even when
    // the client is the named target.
    uint32_t nRecvFlags;
    std::string strClient;
    std::set<std::string> setWhiteType;
    std::set<std::string> setWhiteClient;
    std::set<std::string> setBlackType;
    std::set<std::string> setBlackClient;
    // Compared with the client's own name first, then with the two client lists. A client that is
    // both sender and target still gets nothing.
    std::string strSrc;
    std::string strType;
    // Empty means that the message has no target and the lists decide. The client's own name
    // passes whatever the lists say, and another name is refused even if they match: the row for
    // "you" fails although both its type and its sender are white.
    std::string strDst;
    bool bDelivered;
};

// To read a row, take "black sender beats white type": client "me" has white type T and black
// sender a, and the message is T from a without a target. Flags, sender and target do not settle
// it, the black sender applies before the white list is looked at, and the result is false. A new
// rule needs rows where it competes with its neighbours, as these do.
const DeliveryCase kDeliveryCases[] = {
    // Rule 1: the flag bit of value 2.
    {"without bit 2 nothing passes", 1, "me", {}, {}, {}, {}, "a", "T", "", false},
    {"without bit 2 a target name does not pass", 1, "me", {}, {}, {}, {}, "a", "T", "me", false},
    {"bit 2 alone is enough", 2, "me", {}, {}, {}, {}, "a", "T", "", true},
    // Rule 2: never back to the sender.
    {"own name as sender", 3, "me", {"T"}, {"me"}, {}, {}, "me", "T", "", false},
    {"own name as sender and target", 3, "me", {}, {}, {}, {}, "me", "T", "me", false},
    {"empty name and empty sender are the same name", 3, "", {}, {}, {}, {}, "", "T", "", false},
    // Rule 3: a target name bypasses the lists.
    {"target name despite both black lists", 3, "me", {}, {}, {"T"}, {"a"}, "a", "T", "me", true},
    {"target name despite a white list", 3, "me", {"X"}, {"b"}, {}, {}, "a", "T", "me", true},
    {"other target despite the white lists", 3, "me", {"T"}, {"a"}, {}, {}, "a", "T", "you", false},
    {"target names compare case-sensitively", 3, "me", {}, {}, {}, {}, "a", "T", "Me", false},
    // Rules 4 and 5: the black list beats the white list.
    {"black sender beats white sender", 3, "me", {}, {"a"}, {}, {"a"}, "a", "T", "", false},
    {"black sender beats white type", 3, "me", {"T"}, {}, {}, {"a"}, "a", "T", "", false},
    {"black type beats white type", 3, "me", {"T"}, {}, {"T"}, {}, "a", "T", "", false},
    {"black type beats white sender", 3, "me", {}, {"a"}, {"T"}, {}, "a", "T", "", false},
    {"black type with empty white lists", 3, "me", {}, {}, {"T"}, {}, "a", "T", "", false},
    {"other type past a black type", 3, "me", {}, {}, {"T"}, {}, "a", "U", "", true},
    // Rule 6: empty white lists take everything.
    {"empty lists take everything", 3, "me", {}, {}, {}, {}, "a", "T", "", true},
    {"empty lists take an empty type", 3, "me", {}, {}, {}, {}, "a", "", "", true},
    // Rule 7: a non-empty white list passes by sender or by type.
    {"white sender passes any type", 3, "me", {}, {"a"}, {}, {}, "a", "Z", "", true},
    {"white sender list without the sender", 3, "me", {}, {"b"}, {}, {}, "a", "T", "", false},
    {"white type passes any sender", 3, "me", {"T"}, {}, {}, {}, "z", "T", "", true},
    {"white type list without the type", 3, "me", {"U"}, {}, {}, {}, "a", "T", "", false},
    {"both white lists, by sender alone", 3, "me", {"U"}, {"a"}, {}, {}, "a", "T", "", true},
    {"both white lists, by type alone", 3, "me", {"T"}, {"b"}, {}, {}, "a", "T", "", true},
    {"types compare case-sensitively", 3, "me", {"T"}, {}, {}, {}, "a", "t", "", false},
    {"types are not trimmed", 3, "me", {"T"}, {}, {}, {}, "a", "T ", "", false},
    // The empty string is an ordinary value.
    {"white empty type takes an empty type", 3, "me", {""}, {}, {}, {}, "a", "", "", true},
    {"white empty type refuses another type", 3, "me", {""}, {}, {}, {}, "a", "T", "", false},
    {"black empty sender refuses an empty sender", 3, "me", {}, {}, {}, {""}, "", "T", "", false},
    {"black empty sender lets a named sender pass", 3, "me", {}, {}, {}, {""}, "a", "T", "", true},
    {"black empty type refuses an empty type", 3, "me", {}, {}, {""}, {}, "a", "", "", false},
    // Lists of several items: every item counts, the first and the last in order
    // as much as one in the middle, in short lists and long ones.
    {"white type sorted first of four", 3, "me", {"A", "B", "C", "D"}, {}, {}, {}, "z", "A", "", true},
    {"white type sorted last of four", 3, "me", {"A", "B", "C", "T"}, {}, {}, {}, "z", "T", "", true},
    {"white type absent from four", 3, "me", {"A", "B", "C", "D"}, {}, {}, {}, "z", "T", "", false},
    {"white sender sorted last of six", 3, "me", {}, {"a", "b", "c", "d", "e", "f"}, {}, {}, "f", "T", "", true},
    {"white sender absent from six", 3, "me", {"X"}, {"a", "b", "c", "d", "e", "g"}, {}, {}, "f", "T", "", false},
    {"black type in the middle of six", 3, "me", {"T"}, {}, {"A", "B", "T", "U", "V", "W"}, {}, "a", "T", "", false},
    {"black sender sorted last of five", 3, "me", {}, {"a"}, {}, {"b", "c", "d", "e", "f"}, "f", "T", "", false},
    {"items of the same length differ in their bytes", 3, "me", {"TA", "TB", "TC"}, {}, {}, {}, "a", "TD", "", false},
};

TEST(DeliveryTest, TheFirstRuleThatAppliesDecides)
{
    for (const DeliveryCase& row : kDeliveryCases) {
        // Made anew for each row, so no flag or name carries over. It must outlive info, which
        // holds only its address.
        CIpcClientPriIntf client;
        client.nRecvFlags = row.nRecvFlags;
        client.strClientName = row.strClient;
        // Filled by position, in the same list order as the row. The last two values are the same
        // for every row, so no case depends on them.
        IpcClientInfo info{&client, row.setWhiteType, row.setWhiteClient, row.setBlackType, row.setBlackClient, "", 0};
        IpcMsgInfoEx msg;
        msg.strSrcClient = row.strSrc;
        msg.strType = row.strType;
        msg.strDstClient = row.strDst;
        // EXPECT, not ASSERT, so one failing row does not hide the results of those after it.
        EXPECT_EQ(CIpcPrivate::IsDeliverable(info, msg), row.bDelivered) << row.pszWhy;
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
