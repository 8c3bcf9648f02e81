/*
 * A small CLAP host for the tests. A process-wide Module opens the plug-in library once, checks
 * the entry's version and runs its init, and Instance::create builds the single plug-in through
 * the factory. The clap_host's host_data points back at the Instance, which lets the static
 * HostCallbacks find the instance a call belongs to. Instance covers activation, processing into
 * NaN-filled stereo buffers, parameter queries and flushes, state save and load through in-memory
 * streams, and a main-loop pump for timers and on_main_thread requests. Render splits a run into
 * host-sized blocks, placing each timed MIDI event in its block, and firstDifference compares the
 * collected Signals bit for bit.
 */
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <thread>

namespace tovalin::test::clapHosted
{
namespace
{
// The module stays loaded until the process ends; deinit balances the one init.
struct Module
{
    // Set only once init has succeeded, so the destructor calls deinit only when init succeeded.
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    // Empty when the module loaded and has a factory; otherwise the first reason it cannot be
    // used.
    std::string problem;

    Module()
    {
        const auto path = pluginPath();
        // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here. RTLD_LOCAL
        // keeps the library's symbols out of the global namespace.
        void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            problem = std::string ("dlopen failed: ") + dlerror();
            return;
        }

        // clap_entry is the symbol name the CLAP standard requires a plug-in library to export.
        const auto* candidate = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));

        if (candidate == nullptr)
        {
            problem = "the module exports no clap_entry";
            return;
        }

        if (! clap_version_is_compatible (candidate->clap_version))
        {
            problem = "the module's CLAP version is not compatible with this host";
            return;
        }

        if (! candidate->init (path.c_str()))
        {
            problem = "clap_entry.init failed";
            return;
        }

        entry = candidate;
        factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

        // entry stays set, so deinit still runs even though the module is unusable.
        if (factory == nullptr)
            problem = "the module offers no plug-in factory";
    }

    ~Module()
    {
        if (entry != nullptr)
            entry->deinit();
    }
};

// Function-local static: loaded on the first call, which C++ makes thread-safe, and destroyed at
// program exit.
Module& module()
{
    static Module loaded;
    return loaded;
}

// Steady-clock seconds. The clock is monotonic, so timer due times never go backwards.
double secondsNow()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

//==============================================================================
// Event lists over plain vectors, as hosts hand them to process and flush.
struct InputEvents
{
    // Points at the caller's vector, so the vector must outlive this object and any call that uses
    // list.
    const std::vector<const clap_event_header*>* events;
    clap_input_events list;

    explicit InputEvents (const std::vector<const clap_event_header*>& source) : events (&source)
    {
        // ctx holds this object's address, so an InputEvents must stay where it was built while
        // the plug-in uses list; a copy would still point at the original.
        list.ctx = this;
        list.size = [] (const clap_input_events* self) -> std::uint32_t
        { return static_cast<std::uint32_t> (static_cast<InputEvents*> (self->ctx)->events->size()); };
        list.get = [] (const clap_input_events* self, std::uint32_t index) -> const clap_event_header*
        {
            const auto& all = *static_cast<InputEvents*> (self->ctx)->events;
            // An out-of-range index gives nullptr instead of reading past the vector.
            return index < all.size() ? all[index] : nullptr;
        };
    }
};

// Accepts and drops what the plug-in sends (parameter changes it made itself).
const clap_output_events discardingOutput { nullptr,
                                            [] (const clap_output_events*, const clap_event_header*) { return true; } };

// Serves bytes to a clap_istream. chunkSize caps how many bytes each read returns, to imitate
// short reads. failAtEnd makes reading at the end report an error (-1) instead of end of stream
// (0). position counts the bytes served so far.
struct ByteReader
{
    const std::vector<std::uint8_t>& bytes;
    size_t chunkSize;
    bool failAtEnd;
    size_t position = 0;
};
} // namespace

//==============================================================================
std::string pluginPath()
{
    // The path comes from a compile-time definition.
    return QUILLMERE_CLAP_FILE;
}

std::string unavailableReason()
{
    // Forces the module to load on first use, so the reason is known before any instance is made.
    return module().problem;
}

//==============================================================================
// The host's side of the plug-in's calls.
struct HostCallbacks
{
    // Restart and process requests are accepted and ignored.
    static void requestRestart (const clap_host*) {}
    static void requestProcess (const clap_host*) {}
    // Only counted here; runMainLoop later answers the requests with on_main_thread.
    static void requestCallback (const clap_host* host) { ++Instance::from (host).callbackRequests; }

    static void rescan (const clap_host*, clap_param_rescan_flags) {}
    static void clear (const clap_host*, clap_id, clap_param_clear_flags) {}
    static void requestFlush (const clap_host*) {}

    static void markDirty (const clap_host*) {}

    static void resizeHintsChanged (const clap_host*) {}
    static bool requestResize (const clap_host*, std::uint32_t, std::uint32_t) { return true; }
    static bool requestShow (const clap_host*) { return true; }
    static bool requestHide (const clap_host*) { return true; }
    static void closed (const clap_host*, bool) {}

    // Ids come from a per-instance counter. The period is raised to at least 1 ms, so a 0 period
    // cannot fire on every pass. The first due time is now, so a new timer fires on the next pump
    // pass.
    static bool registerTimer (const clap_host* host, std::uint32_t periodMs, clap_id* timerId)
    {
        auto& instance = Instance::from (host);
        *timerId = instance.nextTimerId++;
        instance.timers.push_back ({ *timerId, std::max<std::uint32_t> (1, periodMs), secondsNow() });
        return true;
    }

    // Returns false when no timer had that id.
    static bool unregisterTimer (const clap_host* host, clap_id timerId)
    {
        auto& timers = Instance::from (host).timers;
        const auto before = timers.size();
        timers.erase (std::remove_if (timers.begin(), timers.end(), [timerId] (const auto& t) { return t.id == timerId; }),
                      timers.end());
        return timers.size() != before;
    }

    // Static tables, so the pointers that hostExtension returns stay valid for every instance and
    // the whole run.
    static constexpr clap_host_params params { rescan, clear, requestFlush };
    static constexpr clap_host_state state { markDirty };
    static constexpr clap_host_gui gui { resizeHintsChanged, requestResize, requestShow, requestHide, closed };
    static constexpr clap_host_timer_support timerSupport { registerTimer, unregisterTimer };
};

// Valid only for hosts built by create, which sets host_data to the owning Instance.
Instance& Instance::from (const clap_host* host)
{
    return *static_cast<Instance*> (host->host_data);
}

// Returns a table for the params, state, gui and timer-support extensions only; any other id gives
// nullptr.
const void* Instance::hostExtension (const clap_host*, const char* id)
{
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &HostCallbacks::params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &HostCallbacks::state;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &HostCallbacks::gui;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &HostCallbacks::timerSupport;
    return nullptr;
}

std::unique_ptr<Instance> Instance::create()
{
    // A module that failed to load gives no factory, so create returns nullptr.
    const auto* pluginFactory = unavailableReason().empty() ? module().factory : nullptr;

    // The host handles only a library that offers exactly one plug-in.
    if (pluginFactory == nullptr || pluginFactory->get_plugin_count (pluginFactory) != 1)
        return nullptr;

    const auto* descriptor = pluginFactory->get_plugin_descriptor (pluginFactory, 0);

    if (descriptor == nullptr)
        return nullptr;

    std::unique_ptr<Instance> instance (new Instance());
    auto& host = instance->host;
    host.clap_version = CLAP_VERSION;
    // The Instance lives on the heap under unique_ptr, so this address stays fixed when the
    // pointer is returned.
    host.host_data = instance.get();
    host.name = "Quillmere validation host";
    host.vendor = "Quillmere Audio";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = hostExtension;
    host.request_restart = HostCallbacks::requestRestart;
    host.request_process = HostCallbacks::requestProcess;
    host.request_callback = HostCallbacks::requestCallback;

    instance->pluginHandle = pluginFactory->create_plugin (pluginFactory, &host, descriptor->id);

    // Returning nullptr destroys the Instance. Its pluginHandle is null, so the destructor does
    // nothing.
    if (instance->pluginHandle == nullptr)
        return nullptr;

    if (! instance->pluginHandle->init (instance->pluginHandle))
    {
        instance->pluginHandle->destroy (instance->pluginHandle);
        // Cleared after destroy, so the Instance destructor does not destroy the plug-in a second
        // time.
        instance->pluginHandle = nullptr;
        return nullptr;
    }

    return instance;
}

Instance::~Instance()
{
    if (pluginHandle == nullptr)
        return;

    // Stops and deactivates an active plug-in before destroying it, following the CLAP lifecycle
    // order.
    deactivate();
    pluginHandle->destroy (pluginHandle);
}

//==============================================================================
bool Instance::activate (double sampleRate, std::uint32_t minimumFrames, std::uint32_t maximumFrames)
{
    // Deactivates first, so activate can be called again, for example with a new sample rate.
    deactivate();

    if (! pluginHandle->activate (pluginHandle, sampleRate, minimumFrames, maximumFrames))
        return false;

    // Marked active before start_processing, so a failed start still goes through deactivate.
    active = true;

    if (! pluginHandle->start_processing (pluginHandle))
    {
        deactivate();
        return false;
    }

    return true;
}

void Instance::deactivate()
{
    // A no-op when inactive, so the destructor and activate can call it unconditionally.
    if (! active)
        return;

    pluginHandle->stop_processing (pluginHandle);
    pluginHandle->deactivate (pluginHandle);
    active = false;
}

clap_process_status Instance::process (std::uint32_t numFrames, const std::vector<const clap_event_header*>& events,
                                       float* left, float* right)
{
    // Prefilled with NaN, so any sample the plug-in leaves unwritten shows up in the checks.
    std::fill (left, left + numFrames, std::numeric_limits<float>::quiet_NaN());
    std::fill (right, right + numFrames, std::numeric_limits<float>::quiet_NaN());

    float* channels[2] { left, right };
    clap_audio_buffer output {};
    output.data32 = channels;
    output.channel_count = 2;

    const InputEvents input (events);

    clap_process call {};
    // Counts frames from 0 across all process calls of this instance; the call gets the count
    // before this block is added.
    call.steady_time = steadyTime;
    call.frames_count = numFrames;
    call.audio_outputs = &output;
    call.audio_outputs_count = 1;
    call.in_events = &input.list;
    call.out_events = &discardingOutput;

    steadyTime += numFrames;
    return pluginHandle->process (pluginHandle, &call);
}

//==============================================================================
std::vector<clap_param_info> Instance::parameters() const
{
    // Empty when the plug-in has no params extension. Indices whose get_info fails are skipped.
    std::vector<clap_param_info> result;

    if (const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS))
    {
        const auto count = params->count (pluginHandle);

        for (std::uint32_t i = 0; i < count; ++i)
        {
            clap_param_info info {};

            if (params->get_info (pluginHandle, i, &info))
                result.push_back (info);
        }
    }

    return result;
}

// Returns the first match. On a miss it records a non-fatal failure and returns a zeroed info.
clap_param_info Instance::parameterNamed (const std::string& name) const
{
    for (const auto& info : parameters())
        if (name == info.name)
            return info;

    ADD_FAILURE() << "no CLAP parameter named " << name;
    return {};
}

double Instance::value (clap_id id) const
{
    // Starts as NaN, so the result stays NaN when there is no params extension.
    double result = std::numeric_limits<double>::quiet_NaN();

    if (const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS))
        params->get_value (pluginHandle, id, &result);

    return result;
}

std::optional<std::string> Instance::valueToText (clap_id id, double value) const
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    // Zero-filled and handed over one byte short, so the last byte stays a terminator even if the
    // plug-in fills the rest.
    char text[CLAP_NAME_SIZE] {};

    if (params == nullptr || ! params->value_to_text (pluginHandle, id, value, text, sizeof (text) - 1))
        return std::nullopt;

    return std::string (text);
}

std::optional<double> Instance::textToValue (clap_id id, const std::string& text) const
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    double result = 0.0;

    if (params == nullptr || ! params->text_to_value (pluginHandle, id, text.c_str(), &result))
        return std::nullopt;

    return result;
}

void Instance::flushValues (const std::vector<std::pair<clap_id, double>>& values, bool withoutCookie)
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    // A failing ASSERT in a void function returns from it early, so nothing is flushed.
    ASSERT_NE (params, nullptr);

    const auto all = parameters();
    EventList list;

    for (const auto& [id, value] : values)
    {
        // An id missing from the parameter list keeps only its id, with a null cookie and
        // otherwise zeroed info.
        clap_param_info info {};
        info.id = id;

        for (const auto& candidate : all)
            if (candidate.id == id)
                info = candidate;

        // Every value is sent at time 0. The cookie is left out when withoutCookie is set, which
        // tests that the plug-in can handle a null cookie.
        list.addParameterValue (0, info, value, ! withoutCookie);
    }

    // The headers point into list, which lives until the flush returns.
    const auto headers = list.headers();
    const InputEvents input (headers);
    params->flush (pluginHandle, &input.list, &discardingOutput);
}

//==============================================================================
std::optional<std::vector<std::uint8_t>> Instance::saveState() const
{
    const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);

    if (state == nullptr)
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    // The writer appends each chunk to bytes and reports the whole size as written.
    clap_ostream stream { &bytes,
                          [] (const clap_ostream* self, const void* data, std::uint64_t size) -> std::int64_t
                          {
                              auto& destination = *static_cast<std::vector<std::uint8_t>*> (self->ctx);
                              const auto* first = static_cast<const std::uint8_t*> (data);
                              destination.insert (destination.end(), first, first + size);
                              return static_cast<std::int64_t> (size);
                          } };

    if (! state->save (pluginHandle, &stream))
        return std::nullopt;

    return bytes;
}

bool Instance::loadState (const std::vector<std::uint8_t>& bytes, size_t chunkSize, bool failAfterBytes)
{
    const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);

    if (state == nullptr)
        return false;

    // chunkSize is raised to at least 1 so every read makes progress. For example, 10 bytes with
    // chunkSize 3 and reads of 8 return 3, 3, 3, 1, then 0, or -1 when failAfterBytes is set.
    ByteReader reader { bytes, std::max<size_t> (1, chunkSize), failAfterBytes };
    clap_istream stream { &reader,
                          [] (const clap_istream* self, void* buffer, std::uint64_t size) -> std::int64_t
                          {
                              auto& source = *static_cast<ByteReader*> (self->ctx);
                              const auto left = source.bytes.size() - source.position;

                              if (left == 0)
                                  return source.failAtEnd ? -1 : 0;

                              // Never more than the plug-in asked for, the chunk cap, or what is
                              // left.
                              const auto count = std::min<size_t> ({ left, source.chunkSize, static_cast<size_t> (size) });
                              std::memcpy (buffer, source.bytes.data() + source.position, count);
                              source.position += count;
                              return static_cast<std::int64_t> (count);
                          } };

    return state->load (pluginHandle, &stream);
}

//==============================================================================
void Instance::runMainLoop (int milliseconds)
{
    // Without the timer extension, registered timers never fire, but callback requests are still
    // answered.
    const auto* timerSupport = extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT);
    const double end = secondsNow() + milliseconds / 1000.0;
    int answeredCallbacks = 0;

    while (secondsNow() < end)
    {
        const double now = secondsNow();

        // A copy: a timer callback may register or remove timers.
        for (const auto timer : std::vector<Timer> (timers))
        {
            if (timerSupport == nullptr || now < timer.nextDue)
                continue;

            for (auto& entry : timers)
                if (entry.id == timer.id)
                    entry.nextDue = now + timer.periodMs / 1000.0;

            timerSupport->on_timer (pluginHandle, timer.id);
        }

        // Any number of requests since the last pass are answered with a single on_main_thread
        // call.
        if (answeredCallbacks < callbackRequests)
        {
            answeredCallbacks = callbackRequests;
            pluginHandle->on_main_thread (pluginHandle);
        }

        // The 2 ms sleep sets how finely timers and requests are served.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

//==============================================================================
void EventList::addMidi (std::uint32_t time, const juce::MidiMessage& message)
{
    Event event {};
    event.midi.header.size = sizeof (clap_event_midi);
    event.midi.header.time = time;
    event.midi.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.midi.header.type = CLAP_EVENT_MIDI;
    event.midi.port_index = 0;

    const auto* data = message.getRawData();
    // Copies at most three bytes. Shorter messages keep the zeros from the {} initialisation, and
    // longer ones are cut off.
    for (int i = 0; i < std::min (3, message.getRawDataSize()); ++i)
        event.midi.data[i] = data[i];

    storage.push_back (event);
}

void EventList::addParameterValue (std::uint32_t time, const clap_param_info& parameter, double value, bool withCookie)
{
    Event event {};
    event.parameter.header.size = sizeof (clap_event_param_value);
    event.parameter.header.time = time;
    event.parameter.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.parameter.header.type = CLAP_EVENT_PARAM_VALUE;
    event.parameter.param_id = parameter.id;
    event.parameter.cookie = withCookie ? parameter.cookie : nullptr;
    // -1 is CLAP's wildcard, so the value is not tied to any note, port, channel or key.
    event.parameter.note_id = -1;
    event.parameter.port_index = -1;
    event.parameter.channel = -1;
    event.parameter.key = -1;
    event.parameter.value = value;
    storage.push_back (event);
}

// The pointers point into this list's own storage, so the list must outlive them and stay
// unchanged while they are used.
std::vector<const clap_event_header*> EventList::headers() const
{
    std::vector<const clap_event_header*> result;

    for (const auto& event : storage)
        result.push_back (&event.header);

    return result;
}

//==============================================================================
Render::Render (Instance& instanceToDrive, int maximumBlockSize)
    : instance (instanceToDrive),
      left (static_cast<size_t> (maximumBlockSize)),
      right (static_cast<size_t> (maximumBlockSize))
{
}

// rendered and nextEvent carry over between calls, so a run can continue where the last one
// stopped. timed must be sorted by time, because the event scan stops at the first event beyond
// the block.
void Render::run (std::int64_t numSamples, const HostRender::BlockSizer& sizer, const std::vector<TimedMidi>& timed)
{
    const auto end = rendered + numSamples;
    const auto maximumBlockSize = static_cast<int> (left.size());

    while (rendered < end)
    {
        // The sizer's choice is clamped to between 1 and the buffer size, then to what remains of
        // the run.
        const int size = static_cast<int> (
            std::min<std::int64_t> (end - rendered, juce::jlimit (1, maximumBlockSize, sizer (rendered))));

        events.clear();

        while (nextEvent < timed.size() && timed[nextEvent].time < rendered + size)
        {
            const auto& event = timed[nextEvent++];
            // The offset is relative to the block start. For example, a block at 960 of size 480
            // puts an event at 1000 at offset 40; an event already in the past goes at 0.
            events.addMidi (static_cast<std::uint32_t> (std::max<std::int64_t> (0, event.time - rendered)), event.message);
        }

        const auto status = instance.process (static_cast<std::uint32_t> (size), events.headers(), left.data(), right.data());

        // A failed call is counted, but its block is still appended so the timing stays aligned.
        if (status == CLAP_PROCESS_ERROR)
            ++failedCalls;

        signal.left.insert (signal.left.end(), left.begin(), left.begin() + size);
        signal.right.insert (signal.right.end(), right.begin(), right.begin() + size);
        rendered += size;
    }
}

//==============================================================================
std::int64_t firstDifference (const Signal& a, const Signal& b)
{
    const auto size = std::min (a.size(), b.size());

    for (std::int64_t i = 0; i < size; ++i)
    {
        const auto at = static_cast<size_t> (i);

        // Compares bits rather than values, so NaNs with the same bits match while -0 and +0
        // differ.
        if (std::memcmp (&a.left[at], &b.left[at], sizeof (float)) != 0
            || std::memcmp (&a.right[at], &b.right[at], sizeof (float)) != 0)
            return i;
    }

    // Returns -1 for identical signals of equal length. Otherwise it returns the shorter length,
    // where the extra samples start.
    return a.size() == b.size() ? -1 : size;
}

} // namespace tovalin::test::clapHosted
