/*
 * Checks how the transport's limits are read from environment variables, from the single value up
 * to the whole settings struct. Two tables drive the parsers: ReadSizeSetting falls back to a
 * default when the text is not acceptable, and SplitSettingList cuts a comma list into entries.
 * The last two tests call ReadTransportSettings, once with the variables unset to pin the defaults
 * and once per variable to pin which field it fills. They change the process environment, so a
 * variable must be set or cleared before the read that depends on it.
 */
#include "TransportSettings.h"

#include "TransportSupport.h"

#include <gtest/gtest.h>

namespace {

// An nExpected of 42 means the text was refused and the default came back; no row uses 42 as its
// input.
struct SettingCase {
    const char* pszName;
    const char* pszValue;
    size_t nExpected;
};

class SizeSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SizeSettingTest, TakesWholeNumbersInRangeElseTheDefault)
{
    norva::test::CScopedEnv env("KSUIPC_TEST_SETTING", GetParam().pszValue);
    // The default is 42 and the maximum 1000, which is itself allowed. A value of 1001 gives 42,
    // not 1000: too large a number is dropped, not cut down to the limit.
    EXPECT_EQ(ksu::ReadSizeSetting("KSUIPC_TEST_SETTING", 42, 1000), GetParam().nExpected);
}

// Zero counts as refused. The signed and blank-led rows matter because strtoull alone would accept
// them, turning "-5" into a huge number; the overflowing row does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(Values, SizeSettingTest,
                         ::testing::Values(SettingCase{"Small", "7", 7}, SettingCase{"Largest", "1000", 1000},
                                           SettingCase{"Empty", "", 42}, SettingCase{"Zero", "0", 42},
                                           SettingCase{"OverTheMaximum", "1001", 42}, SettingCase{"Negative", "-5", 42},
                                           SettingCase{"Plus", "+5", 42}, SettingCase{"TrailingText", "12k", 42},
                                           SettingCase{"LeadingBlank", " 9", 42},
                                           SettingCase{"Overflowing", "99999999999999999999999", 42}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string(info.param.pszName);
                         });

// A null list stands for a variable that is not set and gives the same empty result as an empty
// text.
struct ListCase {
    const char* pszName;
    const char* pszList;
    std::vector<std::string> vecEntry;
};

class ListSettingTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListSettingTest, SplitsAtCommasAndLeavesOutEmptyEntries)
{
    // Entries are not trimmed: " a, b " gives " a" and " b ", while ",a,,b," gives just "a" and
    // "b".
    EXPECT_EQ(ksu::SplitSettingList(GetParam().pszList), GetParam().vecEntry);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListSettingTest,
                         ::testing::Values(ListCase{"Unset", nullptr, {}}, ListCase{"Empty", "", {}},
                                           ListCase{"One", "a", {"a"}}, ListCase{"Several", "a,bc,d", {"a", "bc", "d"}},
                                           ListCase{"EmptyEntries", ",a,,b,", {"a", "b"}},
                                           ListCase{"BlanksKept", " a, b ", {" a", " b "}}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(TransportSettingsTest, DefaultsWhenUnset)
{
    // Cleared first, since the environment the tests are started from may already set some of
    // these.
    for (const char* pszName :
         {"NORVA_IPC_MAX_FRAME", "NORVA_IPC_MAX_OUTGOING", "NORVA_IPC_HELLO_TIMEOUT_MS", "NORVA_IPC_MAX_OUTGOING_TOTAL",
          "NORVA_IPC_MAX_INCOMING", "NORVA_IPC_MAX_INCOMING_PER_USER", "NORVA_IPC_MAX_PENDING",
          "NORVA_IPC_MAX_PER_USER", "NORVA_IPC_MAX_CONNECTIONS", "NORVA_IPC_MAX_NAME", "NORVA_IPC_MAX_INCOMING_RECORDS",
          "NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", "NORVA_IPC_MAX_CONNECT_RATE"}) {
        norva::test::SetEnv(pszName, nullptr);
    }
    const ksu::TransportSettings settings = ksu::ReadTransportSettings();
    EXPECT_EQ(settings.nMaxPayload, 4194304u);
    EXPECT_EQ(settings.nMaxOutgoing, 16u * 1024 * 1024);
    EXPECT_EQ(settings.nHelloTimeoutMs, 5000);
    EXPECT_EQ(settings.nMaxOutgoingTotal, 128u * 1024 * 1024);
    EXPECT_EQ(settings.nMaxIncoming, 8u * 1024 * 1024);
    EXPECT_EQ(settings.nMaxIncomingPerUser, 32u * 1024 * 1024);
    EXPECT_EQ(settings.nMaxPending, 64u);
    EXPECT_EQ(settings.nMaxPerUser, 256u);
    EXPECT_EQ(settings.nMaxConnections, 1024u);
    EXPECT_EQ(settings.nMaxName, 4096u);
    // Shares of the raw queue's 3000 records: a 32nd per connection, an 8th per user.
    EXPECT_EQ(settings.nMaxIncomingRecords, 93u);
    EXPECT_EQ(settings.nMaxIncomingRecordsPerUser, 375u);
    EXPECT_EQ(settings.nMaxConnectRate, 64u);
}

// Each limit is read under its own name into its own field.
TEST(TransportSettingsTest, ReadsEachLimitUnderItsName)
{
    // Pairs each name with a pointer to the member it should fill, so one loop can check them all.
    const std::pair<const char*, size_t ksu::TransportSettings::*> settings[] = {
        {"NORVA_IPC_MAX_OUTGOING_TOTAL", &ksu::TransportSettings::nMaxOutgoingTotal},
        {"NORVA_IPC_MAX_INCOMING", &ksu::TransportSettings::nMaxIncoming},
        {"NORVA_IPC_MAX_INCOMING_PER_USER", &ksu::TransportSettings::nMaxIncomingPerUser},
        {"NORVA_IPC_MAX_PENDING", &ksu::TransportSettings::nMaxPending},
        {"NORVA_IPC_MAX_PER_USER", &ksu::TransportSettings::nMaxPerUser},
        {"NORVA_IPC_MAX_CONNECTIONS", &ksu::TransportSettings::nMaxConnections},
        {"NORVA_IPC_MAX_NAME", &ksu::TransportSettings::nMaxName},
        {"NORVA_IPC_MAX_INCOMING_RECORDS", &ksu::TransportSettings::nMaxIncomingRecords},
        {"NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", &ksu::TransportSettings::nMaxIncomingRecordsPerUser},
        {"NORVA_IPC_MAX_CONNECT_RATE", &ksu::TransportSettings::nMaxConnectRate}};
    for (const auto& setting : settings) {
        // Set for one pass only, so each name is tested alone. None of the defaults above is 7, so
        // a value that landed in another field would leave this one different.
        norva::test::CScopedEnv env(setting.first, "7");
        EXPECT_EQ(ksu::ReadTransportSettings().*setting.second, 7u) << setting.first;
    }
}

}  // namespace
