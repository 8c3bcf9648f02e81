#include "processor/BoundedInput.h"
#include "support/CpuTime.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace tovalin;

namespace
{
using Params = std::map<std::string, float>;

std::vector<std::string> keysOf (const std::vector<Preset>& presets)
{
    std::vector<std::string> keys;
    for (const auto& preset : presets)
        keys.push_back (presetKey (preset));
    return keys;
}

void writeFile (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)) << file.getFullPathName();
}

juce::String presetJson (const juce::String& name, const juce::String& extra = {})
{
    return "{ \"name\": " + name.quoted() + ", \"category\": \"Room\", \"params\": { \"reverb\": 0.5 }" + extra + " }";
}
} // namespace

TEST (PresetLibrary, FactoryBankHoldsTheTwentySevenPresetsInBankOrder)
{
    test::TemporaryDataFolder data;
    PresetLibrary library;
    library.root = data.folder;
    library.load();

    const Params tone { { "bowing", 0.84f }, { "grit", 0.4f }, { "glide", 116.0f } };
    const auto toneWith = [&tone] (float strings, float body)
    {
        auto params = tone;
        params["tone_test"] = strings;
        params["wood_tone"] = body;
        return params;
    };

    struct Expected
    {
        const char* name;
        int category;
        Params params;
    };

    const Expected expected[] = {
        { "Natural Bow", 0, toneWith (2, 1) },
        { "Steel Strings", 1, toneWith (2, 0) },
        { "Steel Live Player", 1, toneWith (2, 2) },
        { "Bright Wood", 1, toneWith (0, 1) },
        { "Bright and Clean", 1, toneWith (0, 0) },
        { "Bright Live Player", 1, toneWith (0, 2) },
        { "Mellow Wood", 1, toneWith (1, 1) },
        { "Mellow Classic", 1, toneWith (1, 0) },
        { "Mellow Live Player", 1, toneWith (1, 2) },
        { "Concert", 0, {} },
        { "Keyboard", 0, { { "midi_mode", 1 }, { "bow_control", 1 }, { "vibrato", 0.45f } } },
        { "Mod Wheel Bow", 0, { { "midi_mode", 1 }, { "bow_control", 2 } } },
        { "Expression Bow", 0, { { "midi_mode", 1 }, { "bow_control", 4 } } },
        { "Sul Tasto", 2, { { "contact", 0.12f }, { "tone", -0.3f } } },
        { "Sul Ponticello", 2, { { "contact", 0.92f }, { "grit", 0.67f } } },
        { "Pressed", 2, { { "tone", 0.6f }, { "grit", 0.9f } } },
        { "Flautando", 2, { { "tone", -0.7f }, { "contact", 0.3f }, { "grit", 0.1f } } },
        { "Pizzicato", 0, { { "articulation", 1 }, { "reverb", 0.3f } } },
        { "Harmonics", 2, { { "articulation", 2 }, { "reverb", 0.35f } } },
        { "Carnatic Slides", 3, { { "glide", 140 }, { "vibrato", 0 }, { "tone", -0.1f }, { "reverb", 0.3f } } },
        { "Carnatic Keyboard", 3,
          { { "midi_mode", 1 }, { "bow_control", 1 }, { "glide", 140 }, { "vibrato", 0 }, { "bend_range", 12 }, { "reverb", 0.3f } } },
        { "Hindustani Drone Strings", 3,
          { { "glide", 220 }, { "vibrato", 0.05f }, { "sympathy", 1 }, { "reverb", 0.4f }, { "room", 0.7f } } },
        { "Fiddle", 4,
          { { "grit", 0.85f }, { "attack", 0.6f }, { "tone", 0.3f }, { "vibrato", 0.1f }, { "glide", 0 }, { "reverb", 0.12f } } },
        { "Fiddle Keyboard", 4,
          { { "midi_mode", 1 }, { "bow_control", 1 }, { "grit", 0.85f }, { "attack", 0.6f }, { "tone", 0.3f },
            { "vibrato", 0.1f }, { "glide", 0 }, { "reverb", 0.12f } } },
        { "Muted Strings", 2, { { "sympathy", 0 } } },
        { "Close and Dry", 5, { { "reverb", 0 } } },
        { "Concert Hall", 5, { { "reverb", 0.45f }, { "room", 0.9f } } },
    };

    ASSERT_EQ (library.factory.size(), std::size (expected));

    for (size_t i = 0; i < library.factory.size(); ++i)
    {
        const auto& preset = library.factory[i];
        EXPECT_EQ (preset.name, expected[i].name) << i;
        EXPECT_EQ (preset.category, expected[i].category) << expected[i].name;
        EXPECT_EQ (preset.params, expected[i].params) << expected[i].name;
        EXPECT_TRUE (preset.tags.empty()) << expected[i].name;
        EXPECT_FALSE (preset.isUser) << expected[i].name;
    }

    EXPECT_TRUE (library.user.empty());

    // The experimental entries are in the bank but never loaded.
    EXPECT_EQ (library.findPreset ("factory/Section 4"), nullptr);
    EXPECT_EQ (library.findPreset ("factory/Section 8"), nullptr);

    // Keys match byte for byte.
    EXPECT_EQ (library.findPreset ("factory/Bright Live Player"), &library.factory[5]);
    EXPECT_EQ (library.findPreset ("factory/bright live player"), nullptr);
    EXPECT_EQ (library.findPreset ("factory/Bright Live Player "), nullptr);
    EXPECT_EQ (library.findPreset ("user/Bright Live Player"), nullptr);
    EXPECT_EQ (library.findPreset (""), nullptr);
}

TEST (PresetLibrary, PresetFromVarValidatesEachMember)
{
    struct Case
    {
        const char* json;
        bool accepted;
        std::string name = {};
        int category = 0;
        std::vector<std::string> tags = {};
        Params params = {};
    };

    const Case cases[] = {
        { R"({ "name": "Plain", "category": "Classic" })", true, "Plain", 0 },
        { R"({ "name": "Caps", "category": "ROOM" })", true, "Caps", 5 },
        { R"({ "name": "Mixed", "category": "cHaRaCtEr" })", true, "Mixed", 2 },
        { R"({ "name": "Raga", "category": "Raga" })", true, "Raga", 3 },
        { R"({ "name": "Raga2", "category": "RAGA" })", true, "Raga2", 3 },
        { R"({ "name": "Spaced", "category": " Room" })", false },
        { R"({ "name": "Plural", "category": "Rooms" })", false },
        { R"({ "name": "Empty category", "category": "" })", false },
        { R"({ "name": "No category" })", false },
        { R"({ "name": "Numeric category", "category": 5 })", false },
        { R"({ "name": "  Warm Hall \t", "category": "Room" })", true, "Warm Hall", 5 },
        { R"({ "name": "    ", "category": "Room" })", false },
        { R"({ "category": "Room" })", false },
        { R"({ "name": 42, "category": "Tone" })", true, "42", 1 },
        { R"({ "name": { "a": 1 }, "category": "Tone" })", false },
        { R"({ "name": [ "Listed" ], "category": "Tone" })", false },
        { R"({ "name": null, "category": "Tone" })", false },
        { R"({ "name": "Tagged", "category": "Fiddle", "tags": [ 1, "folk", null, [ "x" ], "experimental" ] })",
          true, "Tagged", 4, { "folk", "experimental" } },
        { R"({ "name": "Tags object", "category": "Fiddle", "tags": { "a": "b" } })", true, "Tags object", 4 },
        { R"({ "name": "Values", "category": "Indian",
               "params": { "reverb": "0.5", "room": 0.7, "balance": true, "string": false, "glide": 116,
                           "not_a_parameter": 3, "a": null, "b": [ 1 ], "c": { "d": 1 } } })",
          true, "Values", 3, {},
          { { "room", 0.7f }, { "balance", 1.0f }, { "string", 0.0f }, { "glide", 116.0f }, { "not_a_parameter", 3.0f } } },
        { R"({ "name": "Params array", "category": "Tone", "params": [ 1, 2 ] })", true, "Params array", 1 },
        { R"([ { "name": "In an array", "category": "Tone" } ])", false },
        { R"("Just text")", false },
    };

    for (const auto& c : cases)
    {
        const auto preset = presetFromVar (juce::JSON::parse (c.json));
        ASSERT_EQ (preset.has_value(), c.accepted) << c.json;

        if (! preset)
            continue;

        EXPECT_EQ (preset->name, c.name) << c.json;
        EXPECT_EQ (preset->category, c.category) << c.json;
        EXPECT_EQ (preset->tags, c.tags) << c.json;
        EXPECT_EQ (preset->params, c.params) << c.json;
        EXPECT_FALSE (preset->isUser) << c.json;
    }
}

TEST (PresetLibrary, NamesSortWithoutRegardToAsciiCase)
{
    const auto named = [] (const char* name)
    {
        Preset preset;
        preset.name = name;
        return preset;
    };

    EXPECT_TRUE (presetNameLess (named ("Alpha"), named ("alpha2")));
    EXPECT_TRUE (presetNameLess (named ("alpha2"), named ("beta")));
    EXPECT_TRUE (presetNameLess (named ("_"), named ("Z"))); // lowered, 'z' (0x7a) sorts after '_' (0x5f)
    EXPECT_FALSE (presetNameLess (named ("ALPHA"), named ("alpha")));
    EXPECT_FALSE (presetNameLess (named ("alpha"), named ("ALPHA")));
    // Bytes above 0x7f compare as unsigned values, after every ASCII letter.
    EXPECT_TRUE (presetNameLess (named ("zz"), named ("\xc3\xa9t\xc3\xa9")));
}

// The user folder is outside input: whatever sits there, construction must
// finish promptly and load exactly the usable presets.
TEST (PresetLibrary, UserFolderLoadsOnlyUsablePresetFiles)
{
    test::TemporaryDataFolder data;
    const auto presets = data.presets();
    ASSERT_TRUE (presets.createDirectory());

    writeFile (presets.getChildFile ("b.violinpreset"), presetJson ("beta"));
    writeFile (presets.getChildFile ("A.violinpreset"), presetJson ("Alpha"));
    // The bank's tag test does not apply to user files.
    writeFile (presets.getChildFile ("c.violinpreset"), presetJson ("alpha2", R"(, "tags": [ "experimental" ])"));
    // Hidden files count; brackets and quotes inside strings are no nesting.
    writeFile (presets.getChildFile (".hidden.violinpreset"),
               presetJson ("zeta", ", \"description\": \"" + juce::String::repeatedString ("[{\\\"'", 5000) + "\""));
    writeFile (presets.getChildFile ("concert.violinpreset"), presetJson ("Concert"));

    writeFile (presets.getChildFile ("array.violinpreset"), "[ " + presetJson ("In Array") + " ]");
    writeFile (presets.getChildFile ("text.violinpreset"), "name: Not JSON");
    writeFile (presets.getChildFile ("empty.violinpreset"), "");
    writeFile (presets.getChildFile ("x.violinpreset.bak"), presetJson ("Backup"));
    ASSERT_TRUE (presets.getChildFile ("folder.violinpreset").createDirectory());
    writeFile (presets.getChildFile ("folder.violinpreset").getChildFile ("inner.violinpreset"), presetJson ("Nested"));

    // Deep enough to overflow the parser's stack if it were ever parsed.
    writeFile (presets.getChildFile ("deep.violinpreset"),
               "{ \"name\": \"Deep\", \"category\": \"Room\", \"params\": "
                   + juce::String::repeatedString ("[", 300000) + juce::String::repeatedString ("]", 300000) + " }");
    // Valid, but above the size cap.
    writeFile (presets.getChildFile ("large.violinpreset"),
               presetJson ("Large", ", \"description\": \"" + juce::String::repeatedString ("x", 1100000) + "\""));

#if ! JUCE_WINDOWS
    // File names are case-sensitive here.
    writeFile (presets.getChildFile ("upper.VIOLINPRESET"), presetJson ("Upper Case Extension"));
    // Reading a FIFO blocks until a writer appears; /dev/zero never ends.
    ASSERT_EQ (::mkfifo (presets.getChildFile ("fifo.violinpreset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("fifo.violinpreset", presets.getChildFile ("fifo-link.violinpreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", presets.getChildFile ("zero.violinpreset").getFullPathName().toRawUTF8()), 0);
    // A link to a regular file is read through.
    ASSERT_EQ (::symlink ("b.violinpreset", presets.getChildFile ("link.violinpreset").getFullPathName().toRawUTF8()), 0);
#endif

    // Processor time, not the clock's, so that a busy machine does not decide
    // (support/CpuTime.h): the whole construction with this folder costs 15 to 30 ms.
    std::unique_ptr<TovalinViolinProcessor> processor;
    const auto cost = test::leastCpuTimeOf (3, [&] { processor = test::makeProcessor (data.folder); });
    EXPECT_LT (cost, test::CpuTime::ms (400.0));

    const auto& library = processor->getPresetLibrary();
    EXPECT_EQ (library.factory.size(), 27u);

    std::vector<std::string> expected { "user/Alpha", "user/alpha2", "user/beta", "user/Concert", "user/zeta" };
#if ! JUCE_WINDOWS
    expected.insert (expected.begin() + 3, "user/beta");
#endif
    EXPECT_EQ (keysOf (library.user), expected);

    for (const auto& preset : library.user)
    {
        EXPECT_TRUE (preset.isUser);
        EXPECT_EQ (preset.params, (Params { { "reverb", 0.5f } }));
    }

    // A user preset does not hide the factory preset of the same name.
    ASSERT_NE (library.findPreset ("user/Concert"), nullptr);
    EXPECT_TRUE (library.findPreset ("user/Concert")->isUser);
    EXPECT_EQ (library.findPreset ("factory/Concert"), &library.factory[9]);

    // Of two presets with one key, the first in sorted order is found.
    EXPECT_EQ (library.findPreset ("user/beta"), &library.user[2]);
}

// JUCE's JSON objects take time that grows with the square of their keys: a
// file with more keys than any preset can use is skipped before it is parsed.
TEST (PresetLibrary, AFileWithMoreKeysThanAnyPresetUsesIsSkippedUnparsed)
{
    test::TemporaryDataFolder data;
    const auto presets = data.presets();
    ASSERT_TRUE (presets.createDirectory());

    // Under the size cap, over a hundred thousand keys: half a minute of parsing.
    juce::MemoryOutputStream hostile;
    hostile << "{ \"name\": \"Hostile\", \"category\": \"Room\", \"params\": { ";
    for (int i = 0; hostile.getDataSize() < static_cast<size_t> (maximumPresetFileSize) - 100; ++i)
        hostile << "\"" << juce::String::toHexString (i) << "\":1,";
    hostile << "\"reverb\": 0.5 } }";
    writeFile (presets.getChildFile ("hostile.violinpreset"), hostile.toString());

    // Name, category, params and their members: at the bound, and one more.
    const auto withKeys = [] (const juce::String& name, int members)
    {
        juce::String params = "\"reverb\": 0.5";
        for (int i = 4; i < members; ++i)
            params << ", \"unused" << i << "\": 1";
        return "{ \"name\": " + name.quoted() + ", \"category\": \"Room\", \"params\": { " + params + " } }";
    };
    writeFile (presets.getChildFile ("at.violinpreset"), withKeys ("At The Bound", maximumPresetKeys));
    writeFile (presets.getChildFile ("over.violinpreset"), withKeys ("Over The Bound", maximumPresetKeys + 1));

    PresetLibrary library;
    library.root = data.folder;
    // 8 to 15 ms of processor time (support/CpuTime.h); the hostile file, parsed,
    // would take half a minute.
    EXPECT_LT (test::leastCpuTimeOf (3, [&] { library.load(); }), test::CpuTime::ms (250.0));

    EXPECT_EQ (keysOf (library.user), (std::vector<std::string> { "user/At The Bound" }));
    ASSERT_EQ (library.user.size(), 1u);
    EXPECT_EQ (library.user[0].params.size(), static_cast<size_t> (maximumPresetKeys - 3));
}

// Whatever the folder holds, reading it is bounded as a whole: the files read,
// their bytes and their keys. The files are read in name order, so the same
// ones are read each time; one that no longer fits is skipped and a smaller
// one after it is still read.
TEST (PresetLibrary, ReadingTheFolderIsBoundedInFilesBytesAndKeys)
{
    const auto loadFrom = [] (const juce::File& folder)
    {
        PresetLibrary library;
        library.root = folder;
        library.load();
        return keysOf (library.user);
    };

    const auto numbered = [] (const char* prefix, int i) { return prefix + juce::String (i).paddedLeft ('0', 4); };
    test::CpuTime cost;

    {
        test::TemporaryDataFolder data;
        ASSERT_TRUE (data.presets().createDirectory());
        for (int i = 0; i < maximumPresetFiles + 5; ++i)
            writeFile (data.presets().getChildFile (numbered ("p", i) + ".violinpreset"), presetJson (numbered ("P", i)));

        std::vector<std::string> keys;
        cost += test::leastCpuTimeOf (3, [&] { keys = loadFrom (data.folder); });

        ASSERT_EQ (keys.size(), static_cast<size_t> (maximumPresetFiles)) << "files";
        EXPECT_EQ (keys.back(), "user/" + numbered ("P", maximumPresetFiles - 1).toStdString());
    }

    {
        // Valid presets of nearly the largest size a file may have.
        test::TemporaryDataFolder data;
        ASSERT_TRUE (data.presets().createDirectory());
        const auto padding = juce::String::repeatedString ("x", static_cast<int> (maximumPresetFileSize) - 1000);
        const int large = 6;
        for (int i = 0; i < large; ++i)
            writeFile (data.presets().getChildFile (numbered ("big", i) + ".violinpreset"),
                       presetJson (numbered ("Big", i), ", \"description\": \"" + padding + "\""));
        const auto small = data.presets().getChildFile ("small.violinpreset");
        writeFile (small, presetJson ("Small"));

        const auto size = data.presets().getChildFile ("big0000.violinpreset").getSize();
        const auto fitting = static_cast<int> (maximumPresetFolderBytes / size);
        ASSERT_LT (fitting, large);
        ASSERT_GE (maximumPresetFolderBytes - fitting * size, small.getSize());

        std::vector<std::string> keys;
        cost += test::leastCpuTimeOf (3, [&] { keys = loadFrom (data.folder); });

        std::vector<std::string> expected;
        for (int i = 0; i < fitting; ++i)
            expected.push_back ("user/" + numbered ("Big", i).toStdString());
        expected.push_back ("user/Small");
        EXPECT_EQ (keys, expected) << "bytes";
    }

    {
        // Each with keys of its own, which all enter JUCE's pool of names.
        test::TemporaryDataFolder data;
        ASSERT_TRUE (data.presets().createDirectory());
        const int perFile = 250;
        const int files = maximumPresetFolderKeys / perFile + 5;
        for (int i = 0; i < files; ++i)
        {
            juce::String params = "\"reverb\": 0.5";
            for (int k = 4; k < perFile; ++k)
                params << ", \"" << numbered ("k", i) << "_" << k << "\": 1";
            writeFile (data.presets().getChildFile (numbered ("keys", i) + ".violinpreset"),
                       "{ \"name\": \"" + numbered ("Keys", i) + "\", \"category\": \"Room\", \"params\": { " + params + " } }");
        }
        writeFile (data.presets().getChildFile ("small.violinpreset"), presetJson ("Small"));

        std::vector<std::string> keys;
        cost += test::leastCpuTimeOf (3, [&] { keys = loadFrom (data.folder); });

        std::vector<std::string> expected;
        for (int i = 0; i < maximumPresetFolderKeys / perFile; ++i)
            expected.push_back ("user/" + numbered ("Keys", i).toStdString());
        expected.push_back ("user/Small");
        EXPECT_EQ (keys, expected) << "keys";
    }

    // The three folders cost 85 to 115 ms of processor time (support/CpuTime.h).
    EXPECT_LT (cost, test::CpuTime::ms (1500.0));
}

TEST (PresetLibrary, MissingFoldersGiveNoUserPresets)
{
    test::TemporaryDataFolder data;
    PresetLibrary library;
    library.root = data.folder.getChildFile ("does not exist");
    library.load();
    EXPECT_EQ (library.factory.size(), 27u);
    EXPECT_TRUE (library.user.empty());

    // Loading again starts from empty lists.
    library.load();
    EXPECT_EQ (library.factory.size(), 27u);
}

#if ! JUCE_WINDOWS
// Without a data folder the library reads no folder at all. An empty root
// would name "/Presets"; here a child process whose root is a scratch folder
// holding "Presets" with a preset in it shows whether anything looks there.
TEST (PresetLibrary, NoDataFolderReadsNoFolderAtAll)
{
    test::TemporaryDataFolder data;
    ASSERT_TRUE (data.presets().createDirectory());
    writeFile (data.presets().getChildFile ("Stray.violinpreset"), presetJson ("Stray"));

    enum : int { noUserPresets = 0, someUserPresets = 1, noFactoryPresets = 2, noChroot = 3 };
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        if (::chroot (data.folder.getFullPathName().toRawUTF8()) != 0 || ::chdir ("/") != 0)
            ::_exit (noChroot);

        PresetLibrary library;
        library.load();
        ::_exit (library.factory.size() != 27 ? noFactoryPresets : library.user.empty() ? noUserPresets : someUserPresets);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    if (WEXITSTATUS (status) == noChroot)
        GTEST_SKIP() << "this process may not change the root folder of a child";

    EXPECT_EQ (WEXITSTATUS (status), noUserPresets);

    // The same file is read when the folder is named.
    PresetLibrary named;
    named.root = data.folder;
    named.load();
    EXPECT_EQ (keysOf (named.user), std::vector<std::string> { "user/Stray" });
}
#endif
