/*
 * Builds a three-column page of parameter rows. The order in which the constructor adds rows alone
 * fixes each row's place in its column, which forEachRow recounts for both paint and resized.
 * Sliders have no text box, so paint draws every label and slider value itself; choices get a
 * combo box beside their label. A standalone-only output selector goes under the last column's
 * rows, and a shared notice Value repaints the page when it changes.
 */
#include "editor/SettingsPage.h"

#include "editor/Fonts.h"
#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{
namespace
{
constexpr int columnCount = 3;
// Vertical distance between rows in a column: row 2 has its label at 48 + 88 = 136.
constexpr int rowPitch = 44;

const char* const columnTitles[columnCount] = { "P L A Y I N G", "C H A R A C T E R",
                                                "T U N I N G   A N D   O U T P U T" };
} // namespace

SettingsPage::SettingsPage (TovalinViolinProcessor& processor)
{
    // Rows appear in each column in the order they are added here.
    add (processor, 0, "midi_mode", "MIDI Mode");
    add (processor, 0, "string", "String");
    add (processor, 0, "balance", "String Balance");
    add (processor, 0, "vel_curve", "Velocity Curve");
    add (processor, 0, "attack", "Attack");
    add (processor, 0, "release", "Release");
    add (processor, 0, "bend_range", "Bend Range");
    add (processor, 0, "mpe_bend_range", "MPE Bend");

    add (processor, 1, "grit", "Bow Grit");
    add (processor, 1, "tone", "Bow Weight");
    add (processor, 1, "sympathy", "Resonance");
    add (processor, 1, "wood_tone", "Body");
    add (processor, 1, "tone_test", "Strings");

    add (processor, 2, "a4", "A4 Tuning");
    add (processor, 2, "vib_rate", "Vibrato Rate");
    add (processor, 2, "vib_delay", "Vibrato Delay");
    add (processor, 2, "room", "Room Size");
    add (processor, 2, "eq_low", "Bass EQ");
    add (processor, 2, "eq_high", "Treble EQ");

    // Only the standalone program holds a device manager of its own.
    if (auto* deviceManager = processor.getStandaloneDeviceManager())
    {
        outputSelector = std::make_unique<gui::AudioOutputSelector> (
            *deviceManager, [&processor] { processor.openAudioSettingsDialog(); });
        addAndMakeVisible (*outputSelector);
    }

    // referTo shares the processor's Value, so a change there reaches valueChanged and repaints
    // the page.
    notice.referTo (processor.getStandaloneNotice());
    notice.addListener (this);
}

// The members' order does it: the rows go first, each row's attachments
// before its controls, then the selector.
SettingsPage::~SettingsPage() = default;

void SettingsPage::add (TovalinViolinProcessor& processor, int column, const char* parameterId,
                        const juce::String& label)
{
    auto& tree = processor.getParameterTree();
    auto* parameter = tree.getParameter (parameterId);
    // An unknown ID stops a debug build and is skipped in a release build.
    jassert (parameter != nullptr);

    if (parameter == nullptr)
        return;

    auto row = std::make_unique<SettingsRow>();
    row->column = column;
    // Without a label, the parameter's name cut to 32 characters is used.
    row->label = label.isNotEmpty() ? label : parameter->getName (32);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        row->isChoice = true;
        // Items are numbered from 1, since a ComboBox keeps id 0 for no selection.
        row->box.addItemList (choice->choices, 1);
        row->box.setTitle (row->label);
        row->boxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            tree, parameterId, row->box);
        addAndMakeVisible (row->box);
    }
    else
    {
        auto& slider = row->slider;
        slider.setComponentID (parameterId);
        slider.setTitle (row->label);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.getProperties().set ("slim", true);
        row->sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            tree, parameterId, slider);
        // The attachment gives the slider the parameter's real range, so the normalised default is
        // converted before use.
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        // The value text is painted by the page, so any change, also from
        // the host or a preset, repaints it.
        slider.onValueChange = [this] { repaint(); };
        addAndMakeVisible (slider);
    }

    rows.push_back (std::move (row));
}

int SettingsPage::columnWidth() const noexcept
{
    // 80 pixels of margins and gaps are split three ways: a width of 980 gives columns of 300.
    return (getWidth() - 80) / columnCount;
}

int SettingsPage::columnX (int column) const noexcept
{
    // Columns are 10 pixels apart: at 300 wide they start at 30, 340 and 650.
    return 30 + column * (columnWidth() + 10);
}

template <typename Function>
void SettingsPage::forEachRow (Function&& function)
{
    int rowsInColumn[columnCount] = {};

    for (const auto& row : rows)
        function (*row, rowsInColumn[row->column]++);
}

void SettingsPage::paint (juce::Graphics& g)
{
    const int c = columnWidth();

    g.fillAll (juce::Colour (0xf017110d));

    for (int k = 0; k < columnCount; ++k)
    {
        g.setColour (juce::Colour (0xd9d8a660));
        g.setFont (font (11.0f, 2));
        g.drawText (columnTitles[k], columnX (k), 14, c - 20, 16, juce::Justification::centredLeft);

        // The underline is skipped when the page is too narrow to give it a positive width.
        if (c - 20 > 0)
        {
            g.setColour (juce::Colour (0x33d8a660));
            g.fillRect (columnX (k), 34, c - 20, 1);
        }
    }

    forEachRow ([&] (SettingsRow& row, int r)
    {
        const juce::Rectangle<int> area (columnX (row.column), 48 + rowPitch * r, c - 20, 16);

        g.setColour (juce::Colour (0xe6e9dcc8));
        g.setFont (font (12.5f, 1));
        g.drawText (row.label, area, juce::Justification::centredLeft);

        // Choice rows show their value in the box, so only sliders get value text, right-aligned
        // on the label line.
        if (! row.isChoice)
        {
            g.setColour (juce::Colour (0xffd8a660));
            g.setFont (font (11.5f, 1));
            g.drawText (row.slider.getTextFromValue (row.slider.getValue()), area, juce::Justification::centredRight);
        }
    });

    g.setColour (juce::Colour (0xff9c8a74));
    g.setFont (font (10.5f, 1));
    g.drawText ("Double-click any control to reset it", columnX (2), getHeight() - 20, c - 20, 14,
                juce::Justification::centredLeft);

    // The notice spans columns 0 and 1 on the same line as the reset hint in column 2.
    if (const auto text = notice.getValue().toString(); text.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffe0785a));
        g.drawText (text, columnX (0), getHeight() - 20, columnX (2) - columnX (0) - 20, 14,
                    juce::Justification::centredLeft, true);
    }
}

void SettingsPage::resized()
{
    const int c = columnWidth();
    // A choice box fills the right half of the label line; a slider sits 16 pixels lower and
    // reaches 4 pixels past the label on each side.
    const int half = (c - 20) / 2;
    int lastColumnRows = 0;

    forEachRow ([&] (SettingsRow& row, int r)
    {
        const int x = columnX (row.column);

        if (row.isChoice)
            row.box.setBounds (x + half, 46 + rowPitch * r, half, 26);
        else
            row.slider.setBounds (x - 4, 64 + rowPitch * r, c - 12, 20);

        // Ends as the number of rows in the last column, since that column's final row sets it
        // last.
        if (row.column == columnCount - 1)
            lastColumnRows = r + 1;
    });

    // Placed in the slot after the last column's rows: with six rows there, at 48 + 264 = 312.
    if (outputSelector != nullptr)
        outputSelector->setBounds (columnX (2), 48 + rowPitch * lastColumnRows, c - 20, 50);
}

} // namespace tovalin
