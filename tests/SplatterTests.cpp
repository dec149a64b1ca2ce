// Parameter changes do not click: the splatter of scenarios S1 to S5 stays under
// its limit, with 3 dB to spare for differences between machines.
#include <gtest/gtest.h>

#include "Splatter.h"

namespace
{
struct Limit
{
    const char* scenario;
    double maximumDb;        // absolute limit, or
    double belowAbruptDb;    // how far below the plain chain's abrupt change (when non-zero)
};

constexpr double margin = 3.0;

const Limit limits[] = {
    { "S1", -80.0, 0.0 },
    { "S2", -85.0, 0.0 },
    { "S3", -65.0, 0.0 },
    { "S4", -90.0, 0.0 },
    { "S5", 0.0, 20.0 },
};

class SplatterLimits : public ::testing::TestWithParam<Limit> {};

TEST_P (SplatterLimits, ParameterChangesStayBelowTheLimit)
{
    const auto& limit = GetParam();
    const auto& all = Splatter::scenarios();
    const auto scenario = std::find_if (all.begin(), all.end(), [&] (const auto& s) { return s.name == limit.scenario; });
    ASSERT_NE (scenario, all.end());

    const auto processor = Splatter::makeProcessorSubject();
    const auto splatter = Splatter::run (*scenario, *processor);

    if (limit.belowAbruptDb > 0.0)
    {
        const auto reference = Splatter::makeReferenceSubject();
        const auto abrupt = Splatter::run (*scenario, *reference);
        EXPECT_LT (splatter, abrupt - limit.belowAbruptDb + margin) << "abrupt: " << abrupt << " dB";
    }
    else
    {
        EXPECT_LT (splatter, limit.maximumDb + margin);
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, SplatterLimits, ::testing::ValuesIn (limits),
                          [] (const auto& testInfo) { return std::string (testInfo.param.scenario); });
} // namespace
