// disk_crew_test.cpp: every item of a shared list is done exactly once, by one
// of the two threads, whether the crew runs or not.
#include "engine/disk_crew.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

namespace {
struct Tally {
    std::vector<int> done;              // times each item was done
    std::vector<pthread_t> doneBy;      // the thread that did it
};

void Count(void* context, int from, int to) {
    Tally& t = *static_cast<Tally*>(context);
    for (int i = from; i < to; ++i) {
        ++t.done[i];
        t.doneBy[i] = pthread_self();
    }
}
}  // namespace

TEST(EngineDiskCrew, EveryItemOnceAndTheUpperPartOnTheCrewWhenShared) {
    DiskCrew crew;
    const bool running = StartDiskCrew(&crew) == 1;
    struct Row { int count; int minShared; bool shared; };
    const Row rows[] = {{0, 8, false}, {1, 8, false}, {7, 8, false}, {8, 8, true}, {9, 8, true}, {256, 8, true}};
    for (int round = 0; round < 50; ++round) {   // many hand-overs: none may be lost or doubled
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "count " << r.count << " round " << round);
            Tally t{std::vector<int>(r.count, 0), std::vector<pthread_t>(r.count)};
            ShareWork(&crew, Count, &t, r.count, r.minShared);
            for (int i = 0; i < r.count; ++i) {
                ASSERT_EQ(t.done[i], 1) << "item " << i;
                const bool onCaller = pthread_equal(t.doneBy[i], pthread_self()) != 0;
                ASSERT_EQ(onCaller, !(running && r.shared && i >= r.count / 2)) << "item " << i;
            }
        }
    }
    StopDiskCrew(&crew);
    // Once stopped, the caller does the whole list.
    Tally t{std::vector<int>(20, 0), std::vector<pthread_t>(20)};
    ShareWork(&crew, Count, &t, 20, 8);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(t.done[i], 1);
        EXPECT_TRUE(pthread_equal(t.doneBy[i], pthread_self()));
    }
}
