#include "processor/UserFolders.h"

#include <cstdlib>

namespace tovalin
{

juce::File userApplicationDataDirectory()
{
   #if JUCE_LINUX || JUCE_BSD
    // A relative or empty value is to be ignored; so is one starting with
    // "~", which no shell expanded and JUCE would.
    if (const char* configHome = std::getenv ("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/')
        return juce::File (juce::String::fromUTF8 (configHome));
   #endif

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File instrumentDataFolder()
{
    return userApplicationDataDirectory().getChildFile ("Quillmere Audio").getChildFile ("Quillmere Violin");
}

} // namespace tovalin
