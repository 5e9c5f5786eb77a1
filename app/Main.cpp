// The standalone application: JUCE's standalone holder around the host processor, in a window
// titled with the build name.

#include "host/PelkoProcessor.h"
#include "host/Settings.h"
#include "host/Version.h"
#include "host/ui/PelkoEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The window opens at once; the ROM folder is searched behind it.
    return new PelkoProcessor(PelkoProcessor::Startup::inBackground);
}

namespace
{
std::atomic<bool> g_quitSignalled{false};

void onQuitSignal(int)
{
    g_quitSignalled.store(true);   // lock-free, so safe in a signal handler
}

// Ctrl-C and SIGTERM take the same way out as the window's close button, so the session is
// stored; the handler only raises a flag that a timer on the message thread looks at.
class QuitOnSignal : private juce::Timer
{
public:
    QuitOnSignal()
    {
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        startTimer(kPollMs);
    }

private:
    static constexpr int kPollMs = 50;

    void timerCallback() override
    {
        if (!g_quitSignalled.exchange(false))
            return;
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};

// A window restored at a zoom stored on a larger screen would open beyond this one's edges, its
// close button and resize corner out of reach: its editor shrinks until the window fits the
// display's usable area, and the window moves inside it.
void fitToDisplay(juce::StandaloneFilterWindow& window)
{
    auto* processor = window.getAudioProcessor();
    auto* editor = processor != nullptr ? dynamic_cast<PelkoEditor*>(processor->getActiveEditor()) : nullptr;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getBounds());
    if (editor == nullptr || display == nullptr)
        return;
    const auto area = display->userArea;
    const int frameWidth = window.getWidth() - editor->getWidth();
    const int frameHeight = window.getHeight() - editor->getHeight();
    editor->fitWithin(area.getWidth() - frameWidth, area.getHeight() - frameHeight);
    window.setTopLeftPosition(window.getBounds().constrainedWithin(area).getPosition());
}

// The machine may be made after the window is up (the ROM folder is searched behind it), its
// editor larger than the picker was: whenever the window changes its size it is fitted again,
// once the layout has settled.
class KeepOnScreen : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    explicit KeepOnScreen(juce::StandaloneFilterWindow& w) : window(w) { window.addComponentListener(this); }

    ~KeepOnScreen() override
    {
        window.removeComponentListener(this);
        cancelPendingUpdate();
    }

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { fitToDisplay(window); }

    juce::StandaloneFilterWindow& window;
};

class PelkoApplication : public juce::JUCEApplication
{
public:
    PelkoApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = pelko::kBuildName;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        // The window's settings pass the XML gate: they hold the session and the audio setup.
        windowSettings = pelko::windowSettings(options.getDefaultFile());
    }

    const juce::String getApplicationName() override { return pelko::kBuildName; }
    const juce::String getApplicationVersion() override { return pelko::kVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // before the window shows: a signal that came after it but before these handlers took JUCE's own
        // Ctrl-C way out, which quits without storing the session
        quitOnSignal = std::make_unique<QuitOnSignal>();
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            windowSettings.get(), false);
        fitToDisplay(*mainWindow);
        keepOnScreen = std::make_unique<KeepOnScreen>(*mainWindow);
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        quitOnSignal = nullptr;
        keepOnScreen = nullptr;
        mainWindow = nullptr;
        windowSettings = nullptr;   // written at every change; once more here after a failed write
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        quit();
    }

private:
    std::unique_ptr<juce::PropertiesFile> windowSettings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<KeepOnScreen> keepOnScreen;
    std::unique_ptr<QuitOnSignal> quitOnSignal;
};

juce::JUCEApplicationBase* createApplication()
{
    return new PelkoApplication();
}

// The framework crashes when it cannot reach a display; say so plainly instead.
bool displayReachable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}
}

int main(int argc, char* argv[])
{
    if (!displayReachable())
    {
        std::fprintf(stderr, "%s: no display to open a window on (is DISPLAY set? without a screen, try xvfb-run)\n",
                     pelko::kBuildName);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
