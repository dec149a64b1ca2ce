// The JACK server goes away under the running application and comes back.
#include <gtest/gtest.h>

#include "AppTestFixture.h"

TEST_F (AppTest, JackServerLossStopsAudioCheaplyAndTheApplicationReconnectsWhenItReturns)
{
    writeJackSettings (false); // unmuted: the strip shows only news of the device
    startApp();

    auto& jackd = testServers().jackServer();
    expectDeviceLossAndReturn ([&] { jackd.stop(); }, [&] { jackd.restart(); }, "system:playback_1");
}
