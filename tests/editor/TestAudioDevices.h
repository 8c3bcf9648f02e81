/*
 * Supplies a fake audio device type and a device manager that uses only it, so tests can open,
 * fail and close outputs without hardware. TestAudioDeviceType reports the output and input names
 * it was given and creates one Device per request. A Device whose name is in the failing list
 * returns a fixed error from open; any other records the channels, sample rate and buffer size it
 * was opened with, and start never calls the callback it is given. TestDeviceManager registers the
 * type, makes it current and opens or closes outputs through setAudioDeviceSetup, returning the
 * manager's error text.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <utility>

namespace tovalin::test
{

// An audio device type of the tests' own: its outputs open (and play
// nothing) except the ones named as failing, which report an error the way
// a busy device does.
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    // TestDeviceManager selects this type by this name, and each Device reports it as its type
    // name.
    static constexpr const char* typeName = "Test Audio";
    // The text a failing device returns from open, which tests can compare against the manager's
    // error.
    static constexpr const char* failure = "The device is in use by another program.";

    TestAudioDeviceType (juce::StringArray outputNames, juce::StringArray inputNames, juce::StringArray failingNames)
        : juce::AudioIODeviceType (typeName),
          outputs (std::move (outputNames)),
          inputs (std::move (inputNames)),
          failing (std::move (failingNames))
    {
    }

    // The name lists are fixed at construction, so a scan has nothing to find.
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputs : outputs; }
    // The first name given is the default for both inputs and outputs.
    int getDefaultDeviceIndex (bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // Looks the device's name up in the input or output list; -1 for a null device or a name not
    // listed.
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr ? -1 : (asInput ? inputs : outputs).indexOf (device->getName());
    }

    // The device is named after the output when one is given, else after the input, and whether it
    // fails is fixed now by that name; as with any JUCE device type, the caller owns the returned
    // object.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return new Device (name, failing.contains (name));
    }

private:
    class Device : public juce::AudioIODevice
    {
    public:
        Device (const juce::String& name, bool failsToOpen) : juce::AudioIODevice (name, TestAudioDeviceType::typeName), fails (failsToOpen) {}

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override { return 512; }

        // Input channels are ignored; a failing device returns before changing any state, so it
        // stays closed and not playing.
        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double rate, int size) override
        {
            if (fails)
                return failure;

            active = outputChannels;
            sampleRate = rate;
            bufferSize = size;
            opened = true;
            return {};
        }

        void close() override { opened = false; }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback*) override { playing = true; }
        void stop() override { playing = false; }
        bool isPlaying() override { return playing; }
        // The failure text travels only through open's return value; this always reports no error.
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return active; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        // Set once at creation, so every open of a failing device fails the same way.
        const bool fails;
        bool opened = false, playing = false;
        juce::BigInteger active;
        // These defaults, the first offered rate and the default buffer size, are what the device
        // reports until open stores the values it was given.
        double sampleRate = 44100.0;
        int bufferSize = 512;
    };

    juce::StringArray outputs, inputs, failing;
};

// A device manager that knows only the test device type.
struct TestDeviceManager
{
    juce::AudioDeviceManager manager;

    TestDeviceManager (juce::StringArray outputs, juce::StringArray inputs, juce::StringArray failing)
    {
        // The manager takes ownership of the type, which is then made current by its name.
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (std::move (outputs), std::move (inputs),
                                                                           std::move (failing)));
        manager.setCurrentAudioDeviceType (TestAudioDeviceType::typeName, false);
    }

    // Opens the named output, as the settings dialog does; returns the error text.
    juce::String open (const juce::String& output)
    {
        // Starts from the manager's current setup so only the output name changes, and asks for
        // the device's default output channels; the manager's returned text is empty on success.
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = output;
        setup.useDefaultOutputChannels = true;
        return manager.setAudioDeviceSetup (setup, true);
    }

    // Closes the device the way the settings dialog does when the user
    // chooses no output: the manager tells its listeners.
    void close() { open ({}); }

    // The output name of the current device, or "(none)" when the manager holds no current device.
    juce::String openOutput() const
    {
        return manager.getCurrentAudioDevice() != nullptr ? manager.getAudioDeviceSetup().outputDeviceName
                                                          : juce::String ("(none)");
    }
};

} // namespace tovalin::test
