// The cabinet's designs on the worker: what a stop cancels, through the real
// design steps.

#include "cabinet/CabinetDesigner.h"
#include "cabinet/BuiltInCabinets.h"
#include "cabinet/ResponseShaping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// One second of a decaying stereo room at 44.1 kHz: at 768 kHz its design
// (resampling, cuts, loudness) runs for a second or more.
std::shared_ptr<ImpulseResponse> longRoom()
{
    auto r = std::make_shared<ImpulseResponse>();
    r->sampleRate = 44100.0;
    r->channels.assign(2, std::vector<float>(44100));
    std::uint32_t seed = 1;
    for (auto& c : r->channels)
        for (std::size_t i = 0; i < c.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            c[i] = static_cast<float>(noise * std::exp(-static_cast<double>(i) / 20000.0));
        }
    return r;
}
} // namespace

// Each long step gives up once cancelled, 50 ms into work that takes far
// longer: the cancel is seen inside its loops, not only at its start.
TEST(CabinetDesign, aLongDesignStepGivesUpOnceCancelled)
{
    const auto room = longRoom();
    const struct
    {
        const char* name;
        std::function<void(const DesignCancel&)> run;
    } steps[] = {
        {"a built-in cabinet at 768 kHz",
         [](const DesignCancel& c) { builtInCabinetResponse(0, 768000.0, c); }},
        {"a user response shaped for 768 kHz",
         [&](const DesignCancel& c) { prepareCabinetResponse(*room, 768000.0, 100.0, 5000.0, 1.0, c); }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        std::atomic<std::uint32_t> generation{0};
        std::thread caller(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                generation = 1;
            });
        EXPECT_THROW(step.run(DesignCancel(generation, 0)), DesignCancelled);
        caller.join();
    }
}

TEST(CabinetDesign, aCancelledDesignGivesNothingAndAnUncancelledOneIsWhole)
{
    CabinetDesigner designer;
    designer.setUserResponse(longRoom(), 1);
    std::atomic<std::uint32_t> generation{1};
    CabinetWish wish;
    wish.hostRate = 48000;
    for (const int source : {0, builtInCabinetCount()})
    {
        wish.source = source;
        EXPECT_EQ(designer.design(wish, DesignCancel(generation, 0)), nullptr) << source;
        const auto whole = designer.design(wish);
        ASSERT_NE(whole, nullptr) << source;
        EXPECT_GT(whole->length, 100) << source;
    }
}
