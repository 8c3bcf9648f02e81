/*
 * Checks where the user's data folder is placed from XDG_CONFIG_HOME. ScopedVariable sets or
 * removes the variable for one scope and puts back the earlier state when the scope ends, so each
 * case and each test sees only the value it sets. The first test compares
 * userApplicationDataDirectory and instrumentDataFolder with the folders each value should give.
 * The second creates the processor through createPluginFilter and looks for a preset file written
 * below a temporary config folder.
 */
#include "processor/TovalinViolinProcessor.h"
#include "processor/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace tovalin;

namespace
{
// Sets an environment variable, or removes it, for the scope's lifetime.
class ScopedVariable
{
public:
    // The earlier value is saved before any change, so the destructor can restore exactly what was
    // there, including the variable being absent.
    ScopedVariable (const char* variableName, std::optional<std::string> value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Kept as a pointer, so the string passed in must outlive the object; the tests pass literals.
    const char* name;
    // Empty when the variable was unset before, which makes the destructor remove it again.
    std::optional<std::string> previous;
};
} // namespace

// The user's data lies in $XDG_CONFIG_HOME when that names an absolute
// folder; anything else leaves JUCE's ~/.config.
TEST (UserFolders, FollowXdgConfigHomeOnlyWhenItIsAnAbsolutePath)
{
    // The lambda runs at once, so the variable is back before the comparison; the fallback is the
    // folder given with the variable unset.
    const auto fallback = [] { ScopedVariable unset ("XDG_CONFIG_HOME", std::nullopt); return userApplicationDataDirectory(); }();
    EXPECT_EQ (fallback, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    // A trailing slash is dropped from an absolute value; an empty value, a relative path and a
    // path starting with a tilde, which is not expanded, all give the fallback.
    const struct
    {
        const char* value;
        juce::File expected;
    } cases[] = {
        { "/tmp/quillmere config", juce::File ("/tmp/quillmere config") },
        { "/tmp/quillmere-config/", juce::File ("/tmp/quillmere-config") },
        { "", fallback },
        { "relative/config", fallback },
        { "~/elsewhere", fallback },
    };

    for (const auto& c : cases)
    {
        ScopedVariable configHome ("XDG_CONFIG_HOME", std::string (c.value));
        EXPECT_EQ (userApplicationDataDirectory(), c.expected) << "\"" << c.value << "\"";
        EXPECT_EQ (instrumentDataFolder(), c.expected.getChildFile ("Quillmere Audio/Quillmere Violin")) << c.value;
    }
}

// The processor that a host or the standalone program creates reads the
// user's presets from the folder below $XDG_CONFIG_HOME.
TEST (UserFolders, TheFactoryFunctionReadsUserPresetsBelowXdgConfigHome)
{
    const auto configHome = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmere-xdg-", "");
    const auto presets = configHome.getChildFile ("Quillmere Audio/Quillmere Violin/Presets");
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (presets.getChildFile ("Mine.violinpreset")
                     .replaceWithText (R"({ "name": "Mine", "category": "Room", "params": { "reverb": 0.25 } })"));

    {
        ScopedVariable variable ("XDG_CONFIG_HOME", configHome.getFullPathName().toStdString());
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        auto* processor = dynamic_cast<TovalinViolinProcessor*> (created.get());
        ASSERT_NE (processor, nullptr);
        // The library root is the instrument folder below the config home, and the file written
        // there is found under the "user/" prefix.
        EXPECT_EQ (processor->getPresetLibrary().root, configHome.getChildFile ("Quillmere Audio/Quillmere Violin"));
        EXPECT_NE (processor->getPresetLibrary().findPreset ("user/Mine"), nullptr);
    }

    // Runs after the inner scope, so the processor is destroyed and the variable restored before
    // the folder goes.
    configHome.deleteRecursively();
}
