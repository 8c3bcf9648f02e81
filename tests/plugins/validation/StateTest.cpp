#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace tovalin::test;

namespace
{
juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

void setState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Moves every instrument parameter well away from where it is, so that a
// parameter that fails to come back cannot pass by chance.
void moveEveryParameter (juce::AudioPluginInstance& plugin)
{
    for (auto* parameter : hosted::instrumentParameters (plugin))
        parameter->setValueNotifyingHost (valueAwayFrom (parameter->getValue()));
}

// A few blocks with a held note: the instrument then holds the values on its
// audio side too, as it does in a playing host.
void playBriefly (juce::AudioPluginInstance& plugin, int blockSize = 256)
{
    HostRender render (plugin, blockSize);
    render.run (4 * blockSize, fixedBlocks (blockSize),
                { { 0, juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (100)) } });
}

// After a state of any content the instrument must still be usable: its
// parameters are legal normalised values and a note renders clean samples.
void expectStillPlaysCleanly (juce::AudioPluginInstance& plugin, const std::string& what)
{
    for (auto* parameter : hosted::instrumentParameters (plugin))
    {
        const float value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
            << what << ": " << parameter->getName (100) << " = " << value;
    }

    HostRender render (plugin, 512);
    render.run (8 * 512, fixedBlocks (512), { { 7, juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (110)) },
                                              { 1500, juce::MidiMessage::noteOff (1, 60) } });
    const auto report = inspect (render.output());
    EXPECT_EQ (report.nonFinite, 0) << what << ": " << describe (report);
    EXPECT_EQ (report.subnormal, 0) << what << ": " << describe (report);
    EXPECT_LT (report.peak, 1.0f) << what << ": " << describe (report);
}

// The instrument's own bytes inside its component state, without the block
// that JUCE's plug-in wrapper appends for its bypass switch.
juce::MemoryBlock instrumentBytesOf (const juce::MemoryBlock& componentState)
{
    const char trailer[] = "JUCEPrivateData";
    const size_t trailerSize = sizeof (trailer) - 1;
    const auto size = componentState.getSize();

    if (size < trailerSize + 16 || std::memcmp (static_cast<const char*> (componentState.getData()) + size - trailerSize,
                                                trailer, trailerSize) != 0)
        return componentState;

    std::uint64_t privateSize = 0;
    std::memcpy (&privateSize, static_cast<const char*> (componentState.getData()) + size - trailerSize - 8, 8);

    if (privateSize + trailerSize + 16 > size)
        return componentState;

    return { componentState.getData(), static_cast<size_t> (size - trailerSize - 16 - privateSize) };
}

// The private data inside a component state: the value tree between the
// instrument's bytes and the size field.
juce::MemoryBlock privateDataOf (const juce::MemoryBlock& componentState)
{
    const auto own = instrumentBytesOf (componentState);
    const auto privateSize = componentState.getSize() - own.getSize() - 8 - 8 - 15;
    return { static_cast<const char*> (componentState.getData()) + own.getSize() + 8, privateSize };
}

// A component state as the wrapper writes it, around any private data.
juce::MemoryBlock componentStateWith (const juce::MemoryBlock& own, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream out;
    out.write (own.getData(), own.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 (static_cast<juce::int64> (privateData.getSize()));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// Processor time of the calling thread, which other processes' load does not
// add to.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}
} // namespace

//==============================================================================
TEST (HostState, GetSetGetGivesIdenticalBytesAndEveryParameterComesBack)
{
    auto original = hosted::loadPrepared (48000.0, 256);
    auto fresh = hosted::load();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (fresh, nullptr);

    moveEveryParameter (*original);
    playBriefly (*original);

    const auto first = stateOf (*original);
    ASSERT_GT (first.getSize(), 8u);

    // Into the same instance: nothing changes.
    setState (*original, first);
    EXPECT_EQ (stateOf (*original), first);

    // Into a new instance, prepared and playing as in a host.
    auto restored = hosted::loadPrepared (44100.0, 512);
    ASSERT_NE (restored, nullptr);
    setState (*restored, first);
    playBriefly (*restored, 512);
    EXPECT_EQ (stateOf (*restored), first);

    const auto before = hosted::instrumentParameters (*original);
    const auto after = hosted::instrumentParameters (*restored);
    const auto defaults = hosted::instrumentParameters (*fresh);
    ASSERT_EQ (after.size(), static_cast<size_t> (hosted::numInstrumentParameters));

    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto name = before[i]->getName (100);
        EXPECT_EQ (after[i]->getValue(), before[i]->getValue()) << name;
        EXPECT_EQ (after[i]->getCurrentValueAsText(), before[i]->getCurrentValueAsText()) << name;
        // The value really was moved, so coming back means something.
        EXPECT_NE (after[i]->getCurrentValueAsText(), defaults[i]->getCurrentValueAsText()) << name;
    }
}

//==============================================================================
// Host-level states of any content: random bytes, every truncation of a real
// state, and the instrument's own state cut short, bit-flipped or filled with
// numbers no parameter can hold, handed over inside the host's envelope so
// that they reach the instrument's own reading of its state.
TEST (HostState, DamagedStatesNeitherCrashNorBreakPlaying)
{
    auto plugin = hosted::loadPrepared (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    moveEveryParameter (*plugin);
    const auto good = stateOf (*plugin);
    const auto component = componentStateOf (good);
    const auto own = instrumentBytesOf (component);
    ASSERT_GT (component.getSize(), own.getSize()) << "the wrapper's block was not found";
    ASSERT_GT (own.getSize(), 100u);

    auto& random = randomGenerator();
    const auto randomBytes = [&random] (size_t size)
    {
        juce::MemoryBlock bytes (size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char> (random() & 0xFF);
        return bytes;
    };

    // Host-level damage: the host's own envelope decides what reaches the
    // instrument.
    for (size_t size : { 0, 1, 8, 9, 64, 1000, 20000 })
        setState (*plugin, randomBytes (size));

    for (size_t length = 0; length < good.getSize(); ++length)
        plugin->setStateInformation (good.getData(), static_cast<int> (length));

    expectStillPlaysCleanly (*plugin, "after damaged host states");

    // Instrument-level damage, inside an intact envelope.
    const auto deliver = [&plugin] (const void* data, size_t size)
    {
        setState (*plugin, wrapComponentState (data, size));
    };

    for (size_t length = 0; length < own.getSize(); ++length)
        deliver (own.getData(), length);

    for (size_t size : { 1, 9, 13, 100, 5000 })
        deliver (randomBytes (size).getData(), size);

    // Valid framing around random markup-like text.
    for (int i = 0; i < 40; ++i)
    {
        static const char alphabet[] = "<>/=\" ?!-&;#x0123456789abcdefPARAMidvalueQuillmereViolin\n";
        juce::String text (i % 2 == 0 ? "<QuillmereViolin " : "<");
        const int length = static_cast<int> (random() % 600);

        for (int c = 0; c < length; ++c)
            text += alphabet[random() % (sizeof (alphabet) - 1)];

        juce::MemoryOutputStream framed;
        framed.writeInt (0x21324356);
        framed.writeInt (static_cast<int> (text.getNumBytesAsUTF8()) + 1);
        framed << text;
        framed.writeByte (0);
        deliver (framed.getData(), framed.getDataSize());
    }

    // Flipped bits in a real state.
    for (int i = 0; i < 40; ++i)
    {
        auto damaged = own;
        const int flips = 1 + static_cast<int> (random() % 8);

        for (int f = 0; f < flips; ++f)
        {
            // Bytes 8 onwards: the framing's length field is covered by the
            // truncations above.
            const auto at = 8 + random() % (damaged.getSize() - 8);
            damaged[at] = static_cast<char> (damaged[at] ^ (1 << (random() % 8)));
        }

        deliver (damaged.getData(), damaged.getSize());
    }

    expectStillPlaysCleanly (*plugin, "after damaged instrument states");

    // Numbers that no parameter can hold, in an otherwise valid state: every
    // "value" attribute replaced.
    for (const char* number : { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "1e308", "", "x", "0x7fffffff" })
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
        ASSERT_NE (xml, nullptr);

        for (auto* child : xml->getChildIterator())
            child->setAttribute ("value", number);

        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
        deliver (bytes.getData(), bytes.getSize());
        expectStillPlaysCleanly (*plugin, std::string ("after values of \"") + number + "\"");
    }

    // And the instrument still takes a good state afterwards.
    setState (*plugin, good);
    EXPECT_EQ (stateOf (*plugin), good);
}

//==============================================================================
// JUCE's VST3 wrapper ends the component state with a block of its own: a
// zero int64, its private data (the bypass switch), the size of that data as
// an int64 and the text "JUCEPrivateData". A host hands back whatever its
// project file held: a damaged size must neither make the wrapper read
// outside the state nor cost the instrument its own part of it.
TEST (HostState, DamagedWrapperTrailerNeitherCrashesNorLosesTheState)
{
    auto plugin = hosted::loadPrepared (48000.0, 512);
    auto fresh = hosted::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (fresh, nullptr);

    const auto other = stateOf (*fresh);
    moveEveryParameter (*plugin);
    const auto good = stateOf (*plugin);
    const auto component = componentStateOf (good);

    // The values as a load of the intact state gives them.
    setState (*plugin, other);
    setState (*plugin, good);
    std::vector<float> expected;
    for (auto* parameter : hosted::instrumentParameters (*plugin))
        expected.push_back (parameter->getValue());

    constexpr size_t identifierSize = 15;
    ASSERT_GT (component.getSize(), identifierSize + 16);
    ASSERT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - identifierSize,
                            "JUCEPrivateData", identifierSize), 0);

    const size_t sizeField = component.getSize() - identifierSize - 8;
    std::uint64_t privateSize = 0;
    std::memcpy (&privateSize, static_cast<const char*> (component.getData()) + sizeField, 8);
    ASSERT_LT (privateSize, component.getSize());

    std::vector<std::uint64_t> sizes;
    for (int bit = 0; bit < 64; ++bit)
        sizes.push_back (privateSize ^ (std::uint64_t (1) << bit));
    for (std::uint64_t size : { std::uint64_t (0), privateSize - 8, privateSize + 8,
                                std::uint64_t (component.getSize()), std::uint64_t (component.getSize()) - identifierSize - 16,
                                std::uint64_t (0x7fffffff), std::uint64_t (0x100000000) + privateSize, ~std::uint64_t (0) })
        sizes.push_back (size);

    for (const auto size : sizes)
    {
        // Back to the defaults first, so that a state that does not load shows.
        setState (*plugin, other);

        auto damaged = component;
        std::memcpy (static_cast<char*> (damaged.getData()) + sizeField, &size, 8);
        setState (*plugin, wrapComponentState (damaged.getData(), damaged.getSize()));

        const auto values = hosted::instrumentParameters (*plugin);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (values[i]->getValue(), expected[i]) << values[i]->getName (100) << " with a size of " << size;
    }

    // Data too short for the block, ending in its text: nothing to restore.
    for (size_t length = identifierSize; length < identifierSize + 24; ++length)
    {
        juce::MemoryBlock tiny (length, true);
        std::memcpy (static_cast<char*> (tiny.getData()) + length - identifierSize, "JUCEPrivateData", identifierSize);
        setState (*plugin, wrapComponentState (tiny.getData(), tiny.getSize()));
    }

    expectStillPlaysCleanly (*plugin, "after damaged wrapper blocks");
}

//==============================================================================
// The wrapper's private data is a small value tree (the bypass switch) that
// JUCE reads trusting every count in it: past its end it reads zeros, so one
// damaged count made a load read two billion empty names or grow an array
// without end. A section that does not hold a tree within its own bytes is
// damage, as a damaged size is: the instrument still gets its whole state,
// and the load costs no more than its bytes.
TEST (HostState, DamagedPrivateDataCostsLittleAndKeepsTheState)
{
    auto plugin = hosted::loadPrepared (48000.0, 512);
    auto fresh = hosted::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (fresh, nullptr);

    const auto other = stateOf (*fresh);
    moveEveryParameter (*plugin);
    const auto good = stateOf (*plugin);
    const auto component = componentStateOf (good);
    const auto own = instrumentBytesOf (component);
    const auto intact = privateDataOf (component);

    setState (*plugin, other);
    setState (*plugin, good);
    std::vector<float> expected;
    for (auto* parameter : hosted::instrumentParameters (*plugin))
        expected.push_back (parameter->getValue());

    // The tree as the wrapper writes it: its type, one property (a compressed
    // count 01 01, "Bypass" and its value), no children (a count of 00).
    const std::string typeName ("JUCEPrivateData");
    ASSERT_GT (intact.getSize(), typeName.size() + 3);
    const auto* tree = static_cast<const unsigned char*> (intact.getData());
    ASSERT_EQ (std::memcmp (tree, typeName.c_str(), typeName.size() + 1), 0);
    const auto countAt = typeName.size() + 1;
    ASSERT_EQ (tree[countAt], 0x01);
    ASSERT_EQ (tree[countAt + 1], 0x01);
    ASSERT_EQ (tree[intact.getSize() - 1], 0x00);

    const std::string largestCount ("\x04\xff\xff\xff\x7f", 5);
    const std::string treeType (typeName.c_str(), typeName.size() + 1);
    const std::string bytes (static_cast<const char*> (intact.getData()), intact.getSize());

    const auto replaced = [&bytes] (size_t at, size_t length, const std::string& with)
    {
        auto result = bytes;
        result.replace (at, length, with);
        return result;
    };

    std::string manyNames = treeType + std::string ("\x03\x60\xea\x00", 4);
    for (int i = 0; i < 60000; ++i)
        manyNames += std::string { 'p', static_cast<char> ('a' + i % 26), static_cast<char> ('a' + i / 26 % 26),
                                   static_cast<char> ('a' + i / 676), '\0', '\0' };
    manyNames += '\0';

    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += std::string ("a\0\0\x01\x01", 5);

    struct Case
    {
        const char* what;
        std::string privateData;
    };

    const Case cases[] = {
        { "a property count of 4", replaced (countAt + 1, 1, "\x04") },
        { "a property count of 0x7fffffff", replaced (countAt, 2, largestCount) },
        { "a child count of 0x7fffffff", replaced (bytes.size() - 1, 1, largestCount) },
        { "an array of 0x7fffffff values", treeType + "\x01\x01" + std::string ("Bypass\0\x01\x01\x07", 10) + largestCount },
        { "a value of 0x7fffffff bytes", treeType + "\x01\x01" + std::string ("Bypass\0", 7) + largestCount + "\x08" },
        { "a name without its end", treeType + "\x01\x01" + "Bypass" },
        { "60,000 properties", manyNames },
        { "children 200,000 deep", deep },
    };

    for (const auto& c : cases)
    {
        setState (*plugin, other);

        const auto damaged = componentStateWith (own, juce::MemoryBlock (c.privateData.data(), c.privateData.size()));
        const auto host = wrapComponentState (damaged.getData(), damaged.getSize());
        const auto started = threadCpuSeconds();
        setState (*plugin, host);
        const auto seconds = threadCpuSeconds() - started;

        // A load costs milliseconds; damage that is read as data costs
        // seconds to minutes.
        EXPECT_LT (seconds, 2.0) << c.what << ": the load took " << seconds << " s of processor time";

        const auto values = hosted::instrumentParameters (*plugin);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (values[i]->getValue(), expected[i]) << values[i]->getName (100) << " with " << c.what;
    }

    expectStillPlaysCleanly (*plugin, "after damaged private data");
}

// An intact section is still read: the bypass switch comes back with the state.
TEST (HostState, TheBypassSwitchComesBackWithTheState)
{
    auto plugin = hosted::loadPrepared (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    bypass->setValueNotifyingHost (1.0f);
    playBriefly (*plugin);
    const auto bypassed = stateOf (*plugin);

    auto restored = hosted::loadPrepared (48000.0, 512);
    ASSERT_NE (restored, nullptr);
    setState (*restored, bypassed);
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (stateOf (*restored), bypassed);
    EXPECT_NE (stateOf (*hosted::load()), bypassed) << "the switch did not reach the state";
}
