// The order of seriousness by which a batch of tapes takes its status from its tapes' statuses.
#include "engine/startup/Batch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SeriousnessRow {
  std::vector<int> statuses;
  int collection;
};

class Seriousness : public ::testing::TestWithParam<SeriousnessRow> {};

TEST_P(Seriousness, TheCollectionTakesTheMostSeriousStatusInEitherOrder) {
  const SeriousnessRow& row = GetParam();
  // Both folds start from 0, the least serious status, so the row without statuses expects 0
  // because neither loop runs.
  int forwards = 0;
  for (const int status : row.statuses)
    forwards = StartUpAndShutDown_ns::MoreSerious(forwards, status);
  int backwards = 0;
  // The same statuses from last to first: {5, 3, 0} goes 5, 3, 3 forwards and 0, 3, 3 backwards.
  for (auto status = row.statuses.rbegin(); status != row.statuses.rend(); ++status) {
    backwards = StartUpAndShutDown_ns::MoreSerious(backwards, *status);
  }
  EXPECT_EQ(forwards, row.collection);
  EXPECT_EQ(backwards, row.collection);
}

// Chained together, the rows fix the ranking 0, 5, 3, 2, 1, 4, 143 from least to most serious,
// which is not numeric order.
INSTANTIATE_TEST_SUITE_P(
    Batch, Seriousness,
    ::testing::Values(SeriousnessRow{{0, 0, 0}, 0}, SeriousnessRow{{0, 5, 0}, 5},
                      SeriousnessRow{{5, 3, 0}, 3}, SeriousnessRow{{3, 2, 5}, 2},
                      SeriousnessRow{{2, 1, 3}, 1}, SeriousnessRow{{1, 4, 2}, 4},
                      SeriousnessRow{{4, 143, 5}, 143}, SeriousnessRow{{}, 0}));

}  // namespace
