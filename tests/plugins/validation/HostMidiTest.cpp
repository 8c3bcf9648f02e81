// MIDI that a careless or hostile host hands to the bundle: SysEx data events
// whose size and bytes do not agree, and questions about MIDI controller
// assignments outside what the plug-in has. Both go through the VST3
// interfaces of the built bundle, as a host calls them.
#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace tovalin::test;
namespace Vst = Steinberg::Vst;

namespace
{
// Queries an interface by its id and keeps the reference until destroyed.
template <typename Interface>
struct Queried
{
    Queried (Steinberg::FUnknown* object, const Steinberg::TUID iid)
    {
        void* result = nullptr;
        if (object != nullptr && object->queryInterface (iid, &result) == Steinberg::kResultOk)
            pointer = static_cast<Interface*> (result);
    }

    ~Queried()
    {
        if (pointer != nullptr)
            pointer->release();
    }

    Queried (const Queried&) = delete;
    Queried& operator= (const Queried&) = delete;

    Interface* operator->() const noexcept { return pointer; }
    Interface* pointer = nullptr;
};

// The component that JUCE's hosting made of the bundle.
Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor final : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

// The host's event list of one block.
struct EventList final : public Vst::IEventList
{
    std::vector<Vst::Event> events;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32> (events.size()); }

    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kInvalidArgument;
        e = events[static_cast<size_t> (index)];
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return Steinberg::kResultOk;
    }
};

Vst::Event dataEvent (const void* bytes, std::uint32_t size)
{
    Vst::Event e {};
    e.type = Vst::Event::kDataEvent;
    e.data.type = Vst::DataEvent::kMidiSysEx;
    e.data.bytes = static_cast<const Steinberg::uint8*> (bytes);
    e.data.size = size;
    return e;
}

Vst::Event noteOn (int pitch)
{
    Vst::Event e {};
    e.type = Vst::Event::kNoteOnEvent;
    e.noteOn.channel = 0;
    e.noteOn.pitch = static_cast<Steinberg::int16> (pitch);
    e.noteOn.velocity = 0.8f;
    e.noteOn.noteId = -1;
    return e;
}

// One block through the component's IAudioProcessor, as a host's audio
// callback calls it; returns the block's peak.
float processBlock (Vst::IAudioProcessor& processor, EventList& events)
{
    constexpr int blockSize = 256;
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };

    Vst::AudioBusBuffers output {};
    output.numChannels = 2;
    output.channelBuffers32 = channels;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputEvents = &events;

    EXPECT_EQ (processor.process (data), Steinberg::kResultOk);

    float peak = 0.0f;
    for (const auto* channel : { &left, &right })
        for (const float x : *channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}
} // namespace

//==============================================================================
// A data event whose size is larger than a MIDI buffer can hold, or that has
// no bytes, is dropped: JUCE's wrapper would copy that many bytes from where
// the event points. The rest of the block's events still arrive.
TEST (HostMidi, DataEventsThatCannotBeReadAsGivenAreDroppedAndTheRestPlays)
{
    // The lone 0xF0 byte as a host built on JUCE passes it on: a data event of
    // 0xFFFFFFFF bytes.
    {
        auto plugin = hosted::loadPrepared (48000.0, 256);
        ASSERT_NE (plugin, nullptr);

        const juce::uint8 loneStart[] = { 0xF0 };
        HostRender render (*plugin, 256);
        render.run (4096, fixedBlocks (256), { { 10, juce::MidiMessage (loneStart, 1) },
                                               { 10, juce::MidiMessage::noteOn (1, 67, static_cast<juce::uint8> (100)) } });

        const auto report = inspect (render.output());
        EXPECT_EQ (report.nonFinite, 0) << describe (report);
        EXPECT_GT (report.rms, 1.0e-3) << "the note after the lone 0xF0 was lost: " << describe (report);
    }

    // Data events a host may hand over directly, each followed by a note in the
    // same block.
    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    Queried<Vst::IAudioProcessor> processor (componentOf (*plugin), Vst::IAudioProcessor_iid);
    ASSERT_NE (processor.pointer, nullptr);

    const std::vector<std::uint8_t> bytes (64, 0x11);

    struct Case
    {
        const char* what;
        const void* bytes;
        std::uint32_t size;
    };

    const Case cases[] = {
        { "0xFFFFFFFF bytes", bytes.data(), 0xFFFFFFFFu },
        { "0x7FFFFFFF bytes", bytes.data(), 0x7FFFFFFFu },
        { "0x10000 bytes", bytes.data(), 0x10000u },
        { "no bytes, size 16", nullptr, 16u },
        { "no bytes, size 0", nullptr, 0u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        EventList events;
        events.events = { dataEvent (c.bytes, c.size), noteOn (60 + static_cast<int> (&c - cases)) };
        float peak = processBlock (*processor.pointer, events);

        EventList none;
        for (int block = 0; block < 8; ++block)
            peak = std::max (peak, processBlock (*processor.pointer, none));

        EXPECT_GT (peak, 1.0e-3f) << "the note after the data event was lost";
        EXPECT_LT (peak, 1.0f);
    }
}

//==============================================================================
// A host may ask IMidiMapping about any channel and controller number. The
// wrapper's table holds the 16 channels and the 130 controller numbers of
// VST3 (the 128 controllers, channel pressure and pitch bend); anything
// outside it is "not assigned", never a value read from beyond the table.
TEST (HostMidi, ControllerAssignmentsOutsideTheTableAreNotAssigned)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    // The bundle's own edit controller, made by its factory and connected to
    // the component as a host connects them.
    const auto binary = std::string (QUILLMERE_VST3_BINARY_DIR) + hosted::binaryFileName();
    void* module = dlopen (binary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << binary << " is not loaded";
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::TUID controllerClass {};
    ASSERT_EQ (component->getControllerClassId (controllerClass), Steinberg::kResultOk);

    void* created = nullptr;
    ASSERT_EQ (factory->createInstance (controllerClass, Vst::IEditController_iid, &created), Steinberg::kResultOk);
    auto* controller = static_cast<Vst::IEditController*> (created);
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultOk);

    {
        Queried<Vst::IConnectionPoint> controllerPoint (controller, Vst::IConnectionPoint_iid);
        Queried<Vst::IConnectionPoint> componentPoint (component, Vst::IConnectionPoint_iid);
        ASSERT_NE (controllerPoint.pointer, nullptr);
        ASSERT_NE (componentPoint.pointer, nullptr);
        controllerPoint->connect (componentPoint.pointer);

        Queried<Vst::IMidiMapping> mapping (controller, Vst::IMidiMapping_iid);
        ASSERT_NE (mapping.pointer, nullptr);

        const auto ask = [&mapping] (int channel, int number, Vst::ParamID& id)
        {
            id = Vst::kNoParamId;
            return mapping->getMidiControllerAssignment (0, static_cast<Steinberg::int16> (channel),
                                                         static_cast<Vst::CtrlNumber> (number), id);
        };

        // Inside the table: every channel and number has a parameter of its
        // own, pitch bend and channel pressure included.
        std::set<Vst::ParamID> ids;
        for (int channel = 0; channel < 16; ++channel)
        {
            for (int number = 0; number < Vst::kCountCtrlNumber; ++number)
            {
                Vst::ParamID id;
                ASSERT_EQ (ask (channel, number, id), Steinberg::kResultTrue) << channel << "/" << number;
                ids.insert (id);
            }
        }
        EXPECT_EQ (ids.size(), static_cast<size_t> (16 * Vst::kCountCtrlNumber));

        // Outside it.
        std::vector<std::pair<int, int>> outside;
        for (int number = Vst::kCountCtrlNumber; number < 256; ++number)
            for (int channel : { 0, 15 })
                outside.emplace_back (channel, number);
        for (int number : { -1, -32768, 32767 })
            outside.emplace_back (0, number);
        for (int channel : { -1, 16, -32768, 32767 })
            outside.emplace_back (channel, 7);

        for (const auto& [channel, number] : outside)
        {
            Vst::ParamID id;
            EXPECT_EQ (ask (channel, number, id), Steinberg::kResultFalse) << "channel " << channel << ", controller "
                                                                           << number << " answered " << id;
        }

        controllerPoint->disconnect (componentPoint.pointer);
    }

    controller->terminate();
    controller->release();
    dlclose (module);
}
