#include "processor/AtomicFileWriter.h"
#include "standalone/InstanceLock.h"
#include "standalone/SettingsFile.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessorFixture.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tovalin;
using namespace tovalin::gui;

namespace
{
struct Folder : test::TemporaryDataFolder
{
    juce::File settings = folder.getChildFile ("Quillmere Violin/Quillmere Violin.settings");
};

// Values of the kinds the program keeps: an element, base64, a path with
// characters that need escaping, text that merely starts like markup.
juce::StringPairArray typicalValues()
{
    juce::StringPairArray values;
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\"/>");
    values.set ("filterState", juce::String::repeatedString ("VkMyIZoMAAA8P3htbCB2ZXJzaW9uPSIxLjAi", 120));
    values.set ("lastStateFile", "/home/ann/My \"<best>\" & 'worst'.state");
    values.set ("windowX", "-12");
    values.set ("odd", "<not closed");
    return values;
}

juce::StringPairArray valuesOf (const juce::PropertySet& set)
{
    const juce::ScopedLock sl (set.getLock());
    return const_cast<juce::PropertySet&> (set).getAllProperties();
}

int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
}
} // namespace

// The file is JUCE's properties file to the byte, so settings written by
// earlier versions load unchanged, and JUCE reads ours.
TEST (SettingsFile, WritesAndReadsJucesPropertiesFormat)
{
    Folder folder;
    ASSERT_TRUE (folder.settings.getParentDirectory().createDirectory().wasOk());

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile juces (folder.settings, options);
    for (const auto& key : typicalValues().getAllKeys())
        juces.setValue (key, typicalValues()[key]);
    ASSERT_TRUE (juces.save());
    const auto written = folder.settings.loadFileAsString();

    SettingsFile ours (folder.settings, 0);
    ASSERT_TRUE (ours.load());
    EXPECT_EQ (valuesOf (ours), valuesOf (juces));

    ours.setValue ("windowY", 40);
    ours.removeValue ("windowY");
    ASSERT_TRUE (ours.save().wasOk());
    EXPECT_EQ (folder.settings.loadFileAsString(), written);
}

// A settings file is replaced only by a complete one: a save that fails
// part-way (a full disk) or cannot start (the folder is a file) says why with
// the path and leaves the old file as it was, with nothing beside it; the
// values stay to be saved. Nothing is saved when the object goes.
TEST (SettingsFile, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    Folder folder;
    SettingsFile settings (folder.settings, 0);

    for (const auto& key : typicalValues().getAllKeys())
        settings.setValue (key, typicalValues()[key]);

    ASSERT_TRUE (settings.save().wasOk());
    const auto good = folder.settings.loadFileAsString();
    ASSERT_GT (good.length(), 4096);

    settings.setValue ("filterState", juce::String::repeatedString ("AAAA", 3000));
    {
        const test::FileSizeLimit fullDisk (4096);
        const auto result = settings.save();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (folder.settings.getFullPathName())) << result.getErrorMessage();
    }
    EXPECT_EQ (folder.settings.loadFileAsString(), good);
    EXPECT_EQ (filesIn (folder.settings.getParentDirectory()), 1);
    EXPECT_TRUE (settings.needsToBeSaved());

    {
        SettingsFile gone (folder.settings, 0);
        ASSERT_TRUE (gone.load());
        gone.setValue ("windowX", 999);
    }
    EXPECT_EQ (folder.settings.loadFileAsString(), good);

    Folder other;
    ASSERT_TRUE (other.settings.getParentDirectory().replaceWithText ("a file where the folder belongs"));
    SettingsFile blocked (other.settings, 0);
    blocked.setValue ("windowX", 1);

    for (const auto& result : { blocked.checkWritable(), blocked.save() })
    {
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (other.settings.getParentDirectory().getFullPathName())) << result.getErrorMessage();
    }
    EXPECT_EQ (other.settings.getParentDirectory().loadFileAsString(), "a file where the folder belongs");

    SettingsFile refused (folder.settings, 0);
    refused.neverWrite ("no lock");
    refused.setValue ("windowX", 2);
    EXPECT_EQ (refused.save().getErrorMessage(), "no lock");
    EXPECT_EQ (folder.settings.loadFileAsString(), good);
}

// The save a few seconds after a change goes the same safe way, and its
// outcome is told, the failure too.
TEST (SettingsFile, TheDelayedSaveTellsItsOutcome)
{
    for (const bool folderIsAFile : { false, true })
    {
        SCOPED_TRACE (folderIsAFile ? "the folder is a file" : "a writable folder");
        Folder folder;
        if (folderIsAFile)
            ASSERT_TRUE (folder.settings.getParentDirectory().replaceWithText ("x"));

        SettingsFile settings (folder.settings, 20);
        std::optional<juce::Result> outcome;
        settings.onDelayedSave = [&outcome] (const juce::Result& result) { outcome = result; };
        settings.setValue ("windowX", 5);

        for (int i = 0; i < 200 && ! outcome.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->wasOk(), ! folderIsAFile) << outcome->getErrorMessage();
        EXPECT_EQ (folder.settings.existsAsFile(), ! folderIsAFile);
        EXPECT_EQ (settings.needsToBeSaved(), folderIsAFile);
    }
}

// One copy per settings file: a second lock on the same settings is refused
// while the first is held, and granted once it is let go. A settings folder
// that cannot be made leaves the settings unwritable, not the lock unusable.
TEST (InstanceLock, OneHolderPerSettingsFile)
{
    Folder folder;

    {
        const InstanceLock first (folder.settings);
        ASSERT_EQ (first.getStatus(), InstanceLock::Status::locked) << first.getProblem();
        EXPECT_TRUE (first.getLockFile().existsAsFile());

        const InstanceLock second (folder.settings);
        EXPECT_EQ (second.getStatus(), InstanceLock::Status::heldByAnotherCopy);

        Folder elsewhere;
        const InstanceLock otherSettings (elsewhere.settings);
        EXPECT_EQ (otherSettings.getStatus(), InstanceLock::Status::locked);
    }

    const InstanceLock again (folder.settings);
    EXPECT_EQ (again.getStatus(), InstanceLock::Status::locked);

    Folder blocked;
    ASSERT_TRUE (blocked.settings.getParentDirectory().replaceWithText ("x"));
    const InstanceLock noFolder (blocked.settings);
    EXPECT_EQ (noFolder.getStatus(), InstanceLock::Status::settingsFolderNotWritable);
    EXPECT_TRUE (noFolder.getProblem().contains (blocked.settings.getParentDirectory().getFullPathName())) << noFolder.getProblem();
}
