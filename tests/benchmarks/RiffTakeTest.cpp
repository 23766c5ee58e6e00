// The benchmarks' riff against the generator script it ports: the same
// samples for two seeds and lengths. Python's own float sum may differ in its
// last bit between versions, so a sample may round one float step apart.

#include "benchmarks/RiffTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// The float samples of the data chunk the script writes (mono IEEE float).
std::vector<float> readScriptOutput(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0 && at + 8 + size <= bytes.size())
        {
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size;
    }
    return {};
}
} // namespace

TEST(RiffTake, IsTheScriptsRiff)
{
    if (std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3 to run the script with";
    for (const auto& [seconds, seed] : {std::pair{6.0, 7u}, std::pair{3.5, 3u}})
    {
        SCOPED_TRACE(seed);
        // Named after this process: other checkouts may run this test at the same time.
        const std::string path =
            testing::TempDir() + "riff_" + std::to_string(getpid()) + "_" + std::to_string(seed) + ".wav";
        const std::string command = "python3 " TARNWICK_SOURCE_DIR "/tools/make_riff.py " + path +
                                    " --seconds " + std::to_string(seconds) + " --seed " +
                                    std::to_string(seed) + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<float> script = readScriptOutput(path);
        std::remove(path.c_str());
        const std::vector<float> ported = riff::makeRiff(seconds, seed);
        ASSERT_EQ(script.size(), ported.size());
        float peak = 0.0f;
        for (std::size_t n = 0; n < ported.size(); ++n)
        {
            ASSERT_NEAR(ported[n], script[n], 1e-7f) << "sample " << n;
            peak = std::fmax(peak, std::fabs(ported[n]));
        }
        EXPECT_FLOAT_EQ(peak, 0.5f);
    }
}
