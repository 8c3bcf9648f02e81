#include "processor/TovalinViolinProcessor.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace tovalin
{
namespace
{
bool isWheelParameter (const juce::String& identifier)
{
    return identifier == "mod_wheel" || identifier == "pitch_bend";
}

// A saved state is outside input: a text such as "nan" or "inf" reads as a
// non-finite number, and a huge one does not fit a float. Neither may reach a
// parameter.
bool isUsableFloat (double value)
{
    return std::isfinite (value) && std::abs (value) <= static_cast<double> (FLT_MAX);
}

// Our states nest two elements deep. The XML parser recurses once per level
// without a limit, so a state nested thousands deep would exhaust the stack.
constexpr int maximumXmlNesting = 64;

bool isXmlNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith (const char* text, const char* prefix)
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

// Length of the character reference at text ('&' included), or 0 when it is
// not one of the plain forms: only those are consumed by the parser exactly up
// to their ';', so only those keep this scan in step with it.
size_t entityLength (const char* text)
{
    for (const char* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith (text, name))
            return std::strlen (name);

    if (text[1] != '#')
        return 0;

    const bool hex = text[2] == 'x' || text[2] == 'X';
    const size_t first = hex ? 3 : 2;
    const size_t maximumDigits = hex ? 8 : 12;
    size_t i = first;

    while (hex ? std::isxdigit (static_cast<unsigned char> (text[i])) != 0 : (text[i] >= '0' && text[i] <= '9'))
        ++i;

    if (i == first || i - first > maximumDigits || text[i] != ';')
        return 0;

    return i + 1;
}

// True when the document's elements nest no deeper than the limit. The scan
// follows the parser step by step: comments, processing instructions and
// CDATA are skipped as it skips them, a closing tag closes one level, and a
// start tag is read attribute by attribute. Anything our states never contain
// and the parser would read in some looser way (a DOCTYPE, other character
// references, unquoted attributes, markup inside a tag) makes the whole state
// unusable instead, so the count can never fall behind the parser's.
bool xmlNestingWithinLimit (const char* p)
{
    int depth = 0;

    while (*p != 0)
    {
        if (*p == '&')
        {
            const auto length = entityLength (p);

            if (length == 0)
                return false;

            p += length;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        const auto skipPast = [&p] (size_t openLength, const char* close)
        {
            const char* end = std::strstr (p + openLength, close);

            if (end == nullptr)
                return false;

            p = end + std::strlen (close);
            return true;
        };

        if (startsWith (p, "<!--"))
        {
            if (! skipPast (4, "-->"))
                return false;
        }
        else if (startsWith (p, "<?"))
        {
            if (! skipPast (2, "?>"))
                return false;
        }
        else if (startsWith (p, "<![CDATA["))
        {
            if (! skipPast (9, "]]>"))
                return false;
        }
        else if (p[1] == '/')
        {
            // The parser closes the current element and skips to the next '>';
            // without one, it closes every open element and reads no further.
            const char* end = std::strchr (p, '>');

            if (end == nullptr)
                return true;

            depth = std::max (0, depth - 1);
            p = end + 1;
        }
        else if (isXmlNameChar (p[1]))
        {
            ++p;

            while (isXmlNameChar (*p))
                ++p;

            for (;;)
            {
                while (isXmlSpace (*p))
                    ++p;

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;
                    break;
                }

                if (*p == '>')
                {
                    if (++depth > maximumXmlNesting)
                        return false;

                    ++p;
                    break;
                }

                if (! isXmlNameChar (*p))
                    return false;

                while (isXmlNameChar (*p))
                    ++p;
                while (isXmlSpace (*p))
                    ++p;

                if (*p++ != '=')
                    return false;

                while (isXmlSpace (*p))
                    ++p;

                const char quote = *p++;

                if (quote != '"' && quote != '\'')
                    return false;

                while (*p != quote)
                {
                    if (*p == 0)
                        return false;

                    if (*p == '&')
                    {
                        const auto length = entityLength (p);

                        if (length == 0)
                            return false;

                        p += length;
                    }
                    else
                    {
                        ++p;
                    }
                }

                ++p;
            }
        }
        else
        {
            return false;
        }
    }

    return true;
}

// The XML of a state in the framing that copyXmlToBinary writes, or null when
// the data holds none or nests too deeply to parse safely.
std::unique_ptr<juce::XmlElement> xmlFromState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return nullptr;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return nullptr;

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, length));

    if (! xmlNestingWithinLimit (text.toRawUTF8()))
        return nullptr;

    return juce::parseXML (text);
}
} // namespace

void TovalinViolinProcessor::applyPreset (const Preset& preset)
{
    applyingState = true;

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || isWheelParameter (ranged->paramID))
            continue;

        float target = ranged->getDefaultValue();
        const auto found = preset.params.find (ranged->paramID.toStdString());

        // A NaN has no nearest end of the range; it counts as not listed.
        if (found != preset.params.end() && ! std::isnan (found->second))
        {
            const auto& range = ranged->getNormalisableRange();
            target = ranged->convertTo0to1 (juce::jlimit (range.start, range.end, found->second));
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();
    }

    applyingState = false;
    currentPresetKey.set (presetKey (preset));
    presetDirty = false;

    if (onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::stepPreset (int delta)
{
    std::vector<const Preset*> list;
    list.reserve (presetLibrary.factory.size() + presetLibrary.user.size());

    for (const auto& preset : presetLibrary.factory)
        list.push_back (&preset);
    for (const auto& preset : presetLibrary.user)
        list.push_back (&preset);

    if (list.empty())
        return;

    const auto n = static_cast<long long> (list.size());
    const auto key = currentPresetKey.get();
    long long current = -1;

    // The last match, so that of two user presets with one key the step
    // counts from the second.
    for (long long i = 0; i < n; ++i)
        if (presetKey (*list[static_cast<size_t> (i)]) == key)
            current = i;

    long long next = 0;

    if (current >= 0)
        next = ((current + delta) % n + n) % n;
    else
        next = delta <= 0 ? n - 1 : 0;

    applyPreset (*list[static_cast<size_t> (next)]);
}

void TovalinViolinProcessor::parameterChanged (const juce::String&, float)
{
    // May run on the audio thread: atomics and one posted message only, and
    // of several racing edits exactly one wins the exchange.
    if (! applyingState.load() && ! presetDirty.exchange (true))
        triggerAsyncUpdate();
}

void TovalinViolinProcessor::handleAsyncUpdate()
{
    if (onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();
    state.setProperty ("uiScale", static_cast<double> (uiScale.load()), nullptr);
    state.setProperty ("showKeys", showKeys.load(), nullptr);
    state.setProperty ("preset", juce::String (currentPresetKey.get()), nullptr);
    state.setProperty ("presetDirty", presetDirty.load(), nullptr);

    if (state.isValid())
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destination);
}

void TovalinViolinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromState (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("QuillmereViolin"))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    const auto scale = static_cast<double> (state.getProperty ("uiScale", 0.8));
    uiScale = static_cast<float> (juce::jlimit (0.75, 2.0, isUsableFloat (scale) ? scale : 0.8));
    showKeys = static_cast<bool> (state.getProperty ("showKeys", true));

    // A value that is no usable number is dropped, so the parameter takes its
    // default exactly as for a saved parameter without a value.
    for (auto child : state)
        if (child.hasProperty ("value") && ! isUsableFloat (static_cast<double> (child.getProperty ("value"))))
            child.removeProperty ("value", nullptr);

    applyingState = true;

    for (const auto* id : legacyResetIds)
        if (! state.getChildWithProperty ("id", juce::String (id)).isValid())
            if (auto* parameter = parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // A parameter without a child keeps its current value: the child that the
    // parameter tree would add for it carries that value, not the default.
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (! state.getChildWithProperty ("id", withId->paramID).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", withId->paramID, nullptr);
                child.setProperty ("value", parameters.getRawParameterValue (withId->paramID)->load(), nullptr);
                state.appendChild (child, nullptr);
            }
        }
    }

    parameters.replaceState (state);
    applyingState = false;

    currentPresetKey.set (state.getProperty ("preset").toString().toStdString());
    presetDirty = static_cast<bool> (state.getProperty ("presetDirty", false));

    // The callback belongs to the editor, which lives on the message thread;
    // a host restoring the state elsewhere gets it delivered there instead.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (onPresetChanged)
            onPresetChanged();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

} // namespace tovalin
