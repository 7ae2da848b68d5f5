// Test support: names the rows of a parameterised test after their field `name`, so that a
// failing row is reported as, for example, Blocks/BbcValidation.HeaderCrcWrong.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace TestSupport
