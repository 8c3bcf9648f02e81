#pragma once

#include "HostedInstrument.h"

#include <clap/clap.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovalin::test
{

// The built CLAP plug-in as a host sees it: the shared object loaded with
// dlopen, its clap_entry, the plug-in factory and instances created through
// it. Everything runs on the calling thread, which serves as the host's main
// and audio thread alike.
namespace clapHosted
{
// Path of the built .clap.
std::string pluginPath();

// Why the plug-in cannot be loaded, or empty when it can.
std::string unavailableReason();

//==============================================================================
class Instance
{
public:
    // Created through the factory and initialised; null when either fails.
    // The host offers the plug-in its parameter, state, GUI and timer
    // extensions, as desktop hosts do.
    static std::unique_ptr<Instance> create();

    // Stops processing, deactivates and destroys the plug-in.
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    const clap_plugin& plugin() const noexcept { return *pluginHandle; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (pluginHandle->get_extension (pluginHandle, id));
    }

    //==========================================================================
    // Activates at the rate and block sizes (stopping and deactivating
    // first when active) and starts processing.
    bool activate (double sampleRate, std::uint32_t minimumFrames, std::uint32_t maximumFrames);

    // One process call of numFrames with these events (times inside the
    // block, in order) on a stereo output that starts out as NaN, so that
    // samples the plug-in leaves unwritten show up.
    clap_process_status process (std::uint32_t numFrames, const std::vector<const clap_event_header*>& events,
                                 float* left, float* right);

    //==========================================================================
    // Parameters as the host lists them, in index order.
    std::vector<clap_param_info> parameters() const;
    clap_param_info parameterNamed (const std::string& name) const;

    double value (clap_id id) const;
    std::optional<std::string> valueToText (clap_id id, double value) const;
    std::optional<double> textToValue (clap_id id, const std::string& text) const;

    // Sets values the way a host does while the plug-in is not processing:
    // parameter value events through params.flush. Events carry the cookie
    // the plug-in gave with the parameter's info unless withoutCookie.
    void flushValues (const std::vector<std::pair<clap_id, double>>& values, bool withoutCookie = false);

    //==========================================================================
    // The plug-in's state, or nothing when saving fails.
    std::optional<std::vector<std::uint8_t>> saveState() const;

    // Hands the bytes over in reads of at most chunkSize bytes; a stream that
    // fails reports an error after its bytes. Returns what load returned.
    bool loadState (const std::vector<std::uint8_t>& bytes, size_t chunkSize = 4096, bool failAfterBytes = false);

    //==========================================================================
    // The host's main loop for a while: runs the plug-in's timers at their
    // periods and its main-thread callbacks when it asks for them.
    void runMainLoop (int milliseconds);

private:
    Instance() = default;

    struct Timer
    {
        clap_id id;
        std::uint32_t periodMs;
        double nextDue;
    };

    void deactivate();

    static const void* hostExtension (const clap_host* host, const char* id);
    static Instance& from (const clap_host* host);

    clap_host host {};
    const clap_plugin* pluginHandle = nullptr;
    bool active = false;
    int callbackRequests = 0;
    std::vector<Timer> timers;
    clap_id nextTimerId = 1;
    std::int64_t steadyTime = 0;

    friend struct HostCallbacks;
};

//==============================================================================
// CLAP events built from MIDI messages and parameter values.
class EventList
{
public:
    void addMidi (std::uint32_t time, const juce::MidiMessage& message);
    void addParameterValue (std::uint32_t time, const clap_param_info& parameter, double value, bool withCookie = true);
    void clear() { storage.clear(); }

    std::vector<const clap_event_header*> headers() const;

private:
    union Event
    {
        clap_event_header header;
        clap_event_midi midi;
        clap_event_param_value parameter;
    };

    std::vector<Event> storage;
};

//==============================================================================
// Drives an activated instance block by block, as HostRender drives the VST3:
// events land in the block that contains their time, at their offset in it.
class Render
{
public:
    Render (Instance& instanceToDrive, int maximumBlockSize);

    void run (std::int64_t numSamples, const HostRender::BlockSizer& sizer, const std::vector<TimedMidi>& events);

    const Signal& output() const noexcept { return signal; }

    // Every process call returned CLAP_PROCESS_CONTINUE (or another success).
    bool allCallsSucceeded() const noexcept { return failedCalls == 0; }

private:
    Instance& instance;
    std::vector<float> left, right;
    EventList events;
    Signal signal;
    std::int64_t rendered = 0;
    size_t nextEvent = 0;
    int failedCalls = 0;
};

// Index of the first sample at which two renders differ in any bit of either
// channel, or -1 when they are identical.
std::int64_t firstDifference (const Signal& a, const Signal& b);

//==============================================================================
// Tests of the CLAP plug-in fail at once, saying why, when it cannot be loaded.
class ClapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto reason = unavailableReason();
        ASSERT_TRUE (reason.empty()) << pluginPath() << ": " << reason;
    }
};
} // namespace clapHosted

} // namespace tovalin::test
