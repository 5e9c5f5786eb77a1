#pragma once

#include "virusc/panel/HardwareView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VirusCProcessor;

// The Virus C machine's editor: the panel view at 1224 x 511 units under a uniform zoom that
// the machine state keeps.
class VirusCEditor : public juce::AudioProcessorEditor
{
public:
    explicit VirusCEditor(VirusCProcessor& processor);
    ~VirusCEditor() override;

    void resized() override;

    // A stored zoom made usable: [0.5, 2], 1 when not a number.
    static double usableScale(const juce::var& stored);

    VirusCProcessor& processor;
    virusc::HardwareView view;
};
