#include "virusc/panel/PluginEditor.h"

#include "virusc/PluginProcessor.h"

#include <cmath>

VirusCEditor::VirusCEditor(VirusCProcessor& p) : juce::AudioProcessorEditor(p), processor(p), view(p)
{
    const double scale = usableScale(processor.parameters.state.getProperty("scale", 1.0));
    addAndMakeVisible(view);
    setResizable(true, true);
    setResizeLimits(virusc::HardwareView::kWidth / 2, virusc::HardwareView::kHeight / 2,
                    virusc::HardwareView::kWidth * 2, virusc::HardwareView::kHeight * 2);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(static_cast<double>(virusc::HardwareView::kWidth) / virusc::HardwareView::kHeight);
    setSize(static_cast<int>(std::nearbyint(virusc::HardwareView::kWidth * scale)),
            static_cast<int>(std::nearbyint(virusc::HardwareView::kHeight * scale)));
    view.grabKeyboardFocus();
}

VirusCEditor::~VirusCEditor() = default;

double VirusCEditor::usableScale(const juce::var& stored)
{
    // A state file may carry anything here; 0 or 1000 would give an empty window or a static
    // layer too big to allocate.
    // Loaded states hold it as text; a number reads the same way.
    const double scale = stored.isVoid() ? 1.0 : static_cast<double>(stored);
    if (!std::isfinite(scale))
        return 1.0;
    return juce::jlimit(0.5, 2.0, scale);
}

void VirusCEditor::resized()
{
    const int w = getWidth();
    if (w <= 0)
        return;
    const float s = static_cast<float>(w) / static_cast<float>(virusc::HardwareView::kWidth);
    view.setBounds(0, 0, virusc::HardwareView::kWidth, virusc::HardwareView::kHeight);
    view.setTransform(juce::AffineTransform::scale(s));
    processor.parameters.state.setProperty("scale", static_cast<double>(s), nullptr);
}
