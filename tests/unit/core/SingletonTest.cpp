#include <norvaIpc/Ipc.h>

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

int g_nLiving = 0;

class CCounted : public CSingleton<CCounted> {
    friend class CSingleton<CCounted>;
    CCounted() { ++g_nLiving; }
    ~CCounted() override { --g_nLiving; }
};

TEST(CSingleton, EveryNewInstanceNeedsOneRemoveInstance)
{
    CCounted* pFirst = CSingleton<CCounted>::NewInstance();
    EXPECT_EQ(CSingleton<CCounted>::NewInstance(), pFirst);
    CSingleton<CCounted>::RemoveInstance();
    EXPECT_EQ(CSingleton<CCounted>::GetInstance(), pFirst);
    EXPECT_EQ(g_nLiving, 1);
    CSingleton<CCounted>::RemoveInstance();
    EXPECT_EQ(CSingleton<CCounted>::GetInstance(), nullptr);
    EXPECT_EQ(g_nLiving, 0);
}

TEST(CSingleton, RemoveWithoutInstanceDoesNothing)
{
    CSingleton<CCounted>::RemoveInstance();
    EXPECT_EQ(CSingleton<CCounted>::GetInstance(), nullptr);
    // The count stays at 0, so the next instance still goes with one removal.
    CSingleton<CCounted>::NewInstance();
    CSingleton<CCounted>::RemoveInstance();
    EXPECT_EQ(g_nLiving, 0);
}

// An instance that exists while the count is already 0 (GetInstance during
// construction registers it before NewInstance counts) goes with one removal.
class CSelfMade : public CSingleton<CSelfMade> {
public:
    CSelfMade() = default;
};

TEST(CSingleton, InstanceWithCountZeroGoesWithOneRemoval)
{
    CSelfMade* pMade = new CSelfMade;
    EXPECT_EQ(CSingleton<CSelfMade>::GetInstance(), pMade);
    CSingleton<CSelfMade>::RemoveInstance();
    EXPECT_EQ(CSingleton<CSelfMade>::GetInstance(), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace norva
