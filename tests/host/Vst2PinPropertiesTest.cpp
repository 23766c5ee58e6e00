// The VST2 module's pin properties as a plain host reads them: into an 80-byte
// record (label 64, flags, arrangement, short label 8) followed by a guard
// region that nothing may touch.

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace
{
// The module may call this from inside VSTPluginMain, before SetUp has an effect to hold, so the
// answer depends on the opcode alone: 2400 for the version, 0 for the rest.
t_fstPtrInt hostCallback(AEffect*, int opcode, int, t_fstPtrInt, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

constexpr std::size_t recordBytes = 80;
constexpr std::size_t guardBytes = 64;
// Not zero, so a stray terminator or zero padding written past the record shows up.
constexpr unsigned char guardByte = 0xA5;
static_assert(sizeof(VstPinProperties) == recordBytes, "the record a VST2 host passes");

// One label serves for both the long and the short field, so it can have at most 7 characters plus
// the terminator.
struct Pin
{
    int opcode;
    int index;
    const char* label;
};

class Vst2Pins : public ::testing::TestWithParam<Pin>
{
protected:
    // A failed assertion here skips the test body but still runs TearDown, which is why both
    // members start as null and are checked there.
    void SetUp() override
    {
        handle = dlopen(TARNWICK_VST2_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        using MainProc = AEffect* (*)(audioMasterCallback);
        auto vstMain = reinterpret_cast<MainProc>(dlsym(handle, "VSTPluginMain"));
        ASSERT_NE(vstMain, nullptr);
        effect = vstMain(hostCallback);
        ASSERT_NE(effect, nullptr);
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    }
    void TearDown() override
    {
        // The effect's code lives in the module, so it has to close before dlclose unmaps it.
        if (effect != nullptr)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    AEffect* effect = nullptr;
};
} // namespace

TEST_P(Vst2Pins, aPinsPropertiesStayInsideTheHostsRecord)
{
    const Pin pin = GetParam();
    std::array<unsigned char, recordBytes + guardBytes> memory;
    // The record is filled as well as the guard, so a terminator found later must have been
    // written by the plug-in.
    memory.fill(guardByte);
    ASSERT_EQ(effect->dispatcher(effect, pin.opcode, pin.index, 0, memory.data(), 0.0f), 1);

    for (std::size_t i = recordBytes; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], guardByte) << "byte " << i - recordBytes << " past the record written";

    VstPinProperties properties;
    std::memcpy(&properties, memory.data(), recordBytes);
    // The search stops at the field's 8 bytes; building the string first could read on past an
    // unterminated label.
    const char* shortEnd = static_cast<const char*>(std::memchr(properties.shortLabel, 0, 8));
    ASSERT_NE(shortEnd, nullptr) << "short label without its terminator";
    EXPECT_EQ(std::string(properties.shortLabel), pin.label);
    ASSERT_NE(std::memchr(properties.label, 0, 64), nullptr);
    EXPECT_EQ(std::string(properties.label), pin.label);
}

INSTANTIATE_TEST_SUITE_P(
    StereoBuses, Vst2Pins,
    ::testing::Values(Pin{effGetInputProperties, 0, "In L"}, Pin{effGetInputProperties, 1, "In R"},
                      Pin{effGetOutputProperties, 0, "Out L"}, Pin{effGetOutputProperties, 1, "Out R"}),
    [](const ::testing::TestParamInfo<Pin>& info)
    {
        return std::string(info.param.opcode == effGetInputProperties ? "input" : "output") +
               std::to_string(info.param.index);
    });

// Runs once without a parameter, so GetParam must not be called here.
TEST_F(Vst2Pins, aPinBeyondTheBusesIsRefusedAndLeavesTheRecordsEnd)
{
    std::array<unsigned char, recordBytes + guardBytes> memory;
    memory.fill(guardByte);
    // Index 2 is the first after the stereo pair 0 and 1.
    EXPECT_EQ(effect->dispatcher(effect, effGetOutputProperties, 2, 0, memory.data(), 0.0f), 0);
    for (std::size_t i = recordBytes; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], guardByte) << "byte " << i - recordBytes << " past the record written";
}
