// The bounded queue on its own: its limits come with each push, a drop is
// counted and leaves the item with the caller, and the bytes follow the items.
#include "BoundedQueue.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace norva {
namespace test {
namespace {

uint64_t TextBytes(const std::string& strText) { return strText.size(); }

using CTextQueue = CBoundedQueue<std::string, TextBytes>;

constexpr int64_t kAnyCount = 100;
constexpr uint64_t kAnyBytes = 1000;

TEST(BoundedQueueTest, EachPushMeetsTheLimitsItBringsAndADropCountsSinceTheLastTake)
{
    CTextQueue queue;
    EXPECT_EQ(queue.Push(std::string("abc"), 2, 5), 0u);
    EXPECT_EQ(queue.Push(std::string("de"), 2, 5), 0u);         // exactly the byte budget
    EXPECT_EQ(queue.Push(std::string(), 2, kAnyBytes), 1u);     // over the count
    EXPECT_EQ(queue.Push(std::string("f"), kAnyCount, 5), 2u);  // over the bytes
    // A smaller limit than the queue holds refuses, it does not trim.
    EXPECT_EQ(queue.Push(std::string(), 1, kAnyBytes), 3u);
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Bytes(), 5u);
    EXPECT_EQ(queue.TakeDropCount(), 3u);
    EXPECT_EQ(queue.TakeDropCount(), 0u);
    EXPECT_EQ(queue.Push(std::string("g"), 2, kAnyBytes), 1u);
}

TEST(BoundedQueueTest, ADroppedItemStaysWithTheCaller)
{
    CTextQueue queue;
    std::string strItem = "kept";
    EXPECT_EQ(queue.Push(std::move(strItem), 0, kAnyBytes), 1u);
    EXPECT_EQ(strItem, "kept");
    EXPECT_EQ(queue.Push(std::move(strItem), kAnyCount, kAnyBytes), 0u);
    EXPECT_EQ(queue.Count(), 1u);
}

TEST(BoundedQueueTest, PopFrontHandsOverInOrderAndGivesTheBytesBack)
{
    CTextQueue queue;
    std::list<std::string> lstOut{"earlier"};
    EXPECT_FALSE(queue.PopFront(lstOut));
    for (const char* pszItem : {"one", "two", "three"}) {
        queue.Push(std::string(pszItem), kAnyCount, 11);
    }
    EXPECT_EQ(queue.Push(std::string("x"), kAnyCount, 11), 1u);
    EXPECT_TRUE(queue.PopFront(lstOut));
    EXPECT_EQ(queue.Bytes(), 8u);
    EXPECT_EQ(queue.Push(std::string("x"), kAnyCount, 11), 0u);  // room the pop left
    EXPECT_TRUE(queue.PopFront(lstOut));
    EXPECT_EQ(lstOut, (std::list<std::string>{"earlier", "one", "two"}));
    EXPECT_EQ(queue.Count(), 2u);
}

TEST(BoundedQueueTest, TakeAllEmptiesTheQueueAndKeepsTheDropCount)
{
    CTextQueue queue;
    queue.Push(std::string("a"), 2, kAnyBytes);
    queue.Push(std::string("bc"), 2, kAnyBytes);
    queue.Push(std::string("d"), 2, kAnyBytes);
    EXPECT_EQ(queue.TakeAll(), (std::list<std::string>{"a", "bc"}));
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Bytes(), 0u);
    EXPECT_TRUE(queue.TakeAll().empty());
    EXPECT_EQ(queue.TakeDropCount(), 1u);
    EXPECT_EQ(queue.Push(std::string("e"), 1, 1), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norva
