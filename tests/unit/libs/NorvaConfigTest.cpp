/*
 * Checks how settings become limits: a ratio multiplied with a base count, and byte or entry
 * limits taken from environment variables. The ratio is held for the whole process and a negative
 * value drops it, after which the environment decides, so the ratio tests end with -1. The other
 * limits follow their variable at each call, and a value they can't use leads to the default and
 * one warning.
 */
#include "platform/NorvaConfig.h"

#include "ScopedEnv.h"
#include "platform/KsuUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RatioCase {
    double dRatio;
    int64_t nBase;
    int64_t nLimit;
};

TEST(COnlineClientConf, LimitIsTheFlooredProductOfBaseAndRatio)
{
    // 0.3333 of 3000 is 999.9 and gives 999. The product of 1e30 doesn't fit int64_t, so it is
    // capped at a value just below the type's maximum.
    const RatioCase cases[] = {
        {1.0, 5000, 5000},   {0.5, 3000, 1500},  {0.0, 3000, 0},
        {0.3333, 3000, 999}, {2.0, 5000, 10000}, {1e30, 5000, 9200000000000000000},
        {0.001, 5000, 5},
    };
    for (const RatioCase& c : cases) {
        COnlineClientConf::SetQueueSizeRatio(c.dRatio);
        EXPECT_EQ(COnlineClientConf::CalcMaxCountWithQueueSizeRatio(c.nBase), c.nLimit) << c.dRatio;
    }
    COnlineClientConf::SetQueueSizeRatio(-1.0);
}

struct EnvironmentRatioCase {
    const char* pszValue;  // null: unset
    int64_t nLimit;        // of base 3000
};

// Read when the override is dropped (and at the first call), not at each call.
TEST(COnlineClientConf, RatioFromTheEnvironmentAppliesWhenNoneIsSet)
{
    // An empty value counts as unset, and 0 is a valid ratio. "0.5x" is refused as a whole instead
    // of being read as 0.5, and so are "inf" and "nan", which common number parsers accept.
    const EnvironmentRatioCase cases[] = {
        {nullptr, 3000}, {"", 3000},    {"0.5", 1500},  {"0", 0},      {"2", 6000},
        {"-1", 3000},    {"abc", 3000}, {"0.5x", 3000}, {"inf", 3000}, {"nan", 3000},
    };
    for (const EnvironmentRatioCase& c : cases) {
        SCOPED_TRACE(c.pszValue != nullptr ? c.pszValue : "(unset)");
        norva::test::CScopedEnv env("NORVA_QUEUE_SIZE_RATIO", c.pszValue);
        // Must follow the change of the variable, because dropping the override is what reads it.
        COnlineClientConf::SetQueueSizeRatio(-1.0);
        EXPECT_EQ(COnlineClientConf::CalcMaxCountWithQueueSizeRatio(3000), c.nLimit);
        // A ratio set by call wins over every value in the table: a quarter of 3000 is 750.
        COnlineClientConf::SetQueueSizeRatio(0.25);
        EXPECT_EQ(COnlineClientConf::CalcMaxCountWithQueueSizeRatio(3000), 750);
    }
    COnlineClientConf::SetQueueSizeRatio(-1.0);
}

}  // namespace

namespace {

using Getter = uint64_t (*)();

struct LimitSetting {
    const char* pszName;
    Getter getLimit;
    uint64_t nDefault;
};

// Each row runs through all value cases, so a new limit is covered by adding its name, getter and
// default here.
const LimitSetting kLimitSettings[] = {
    {"NORVA_RAW_QUEUE_MAX_BYTES", &COnlineClientConf::GetRawQueueMaxBytes, 67108864},
    {"NORVA_MSG_QUEUE_MAX_BYTES", &COnlineClientConf::GetMsgQueueMaxBytes, 67108864},
    {"NORVA_REG_MAX_ENTRIES", &COnlineClientConf::GetRegMaxEntries, 1024},
    {"NORVA_REG_MAX_ENTRY_BYTES", &COnlineClientConf::GetRegMaxEntryBytes, 1024},
    {"NORVA_REG_MAX_BYTES_PER_USER", &COnlineClientConf::GetRegMaxBytesPerUser, 16777216},
};

struct ValueCase {
    const char* pszValue;  // null: unset
    bool bValid;
    uint64_t nValue;  // when valid
    bool bLogged;
};

TEST(COnlineClientConf, LimitSettingsTakeWholeNumbersFromOneUpAndLogWhatTheyIgnore)
{
    // The largest uint64_t is accepted and one more is refused. "-1", "+5" and " 5" need a check
    // of their own, since strtoull would take them and turn -1 into the maximum.
    const ValueCase cases[] = {
        {nullptr, false, 0, false}, {"", false, 0, false},
        {"1", true, 1, false},      {"4096", true, 4096, false},
        {"007", true, 7, false},    {"18446744073709551615", true, 18446744073709551615u, false},
        {"0", false, 0, true},      {"-1", false, 0, true},
        {"+5", false, 0, true},     {" 5", false, 0, true},
        {"5 ", false, 0, true},     {"5k", false, 0, true},
        {"1.5", false, 0, true},    {"18446744073709551616", false, 0, true},
    };
    std::vector<ksu::LogRecord> vecRecords;
    ksu::CLogMessage::SetSink([&](const ksu::LogRecord& record) { vecRecords.push_back(record); });
    for (const LimitSetting& setting : kLimitSettings) {
        for (const ValueCase& test : cases) {
            SCOPED_TRACE(std::string(setting.pszName) + "=" + (test.pszValue != nullptr ? test.pszValue : "(unset)"));
            // Cleared before each reading, so the count of one below means one warning for this
            // value alone.
            vecRecords.clear();
            norva::test::CScopedEnv env(setting.pszName, test.pszValue);
            EXPECT_EQ(setting.getLimit(), test.bValid ? test.nValue : setting.nDefault);
            if (test.bLogged) {
                ASSERT_EQ(vecRecords.size(), 1u);
                EXPECT_EQ(vecRecords[0].nLevel, ksu::KSU_LOG_WARNING);
                EXPECT_EQ(vecRecords[0].strText, "norvaConfig: ignoring " + std::string(setting.pszName) +
                                                     " (not a whole number from 1 up), using " +
                                                     std::to_string(setting.nDefault));
            } else {
                EXPECT_TRUE(vecRecords.empty());
            }
        }
    }
    // The sink refers to the local vecRecords and must be gone before that is destroyed.
    ksu::CLogMessage::SetSink(nullptr);
}

}  // namespace
