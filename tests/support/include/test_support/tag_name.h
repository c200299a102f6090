#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Names a row's test after its tag.
struct TTagName {
    template <class TParam>
    std::string operator()(const testing::TestParamInfo<TParam>& row) const
    {
        return std::string(row.param.Tag);
    }
};

}  // namespace test_support
