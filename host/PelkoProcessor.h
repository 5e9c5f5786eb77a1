#pragma once

#include "host/ArtworkSearch.h"
#include "host/BackgroundSearch.h"
#include "host/MachineInfo.h"
#include "host/SlotParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The host's audio processor, the one the standalone holder runs: holds one machine
// processor at a time and forwards audio, MIDI, 128 parameter slots and the state to it.
class PelkoProcessor : public juce::AudioProcessor,
                       public juce::ChangeBroadcaster,
                       public juce::AudioProcessorListener
{
public:
    // How the processor searches ROM folders for the machines it makes. now: the constructor,
    // setStateInformation and searchThen search before they return. inBackground (the
    // application): they return at once and the machine is made, on the message thread, when a
    // search off it ends, so a large folder never holds the window back.
    enum class Startup
    {
        now,
        inBackground
    };

    explicit PelkoProcessor(Startup startup = Startup::now);
    ~PelkoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* processor, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int index) override;

    // What a search of a machine's ROM folder found.
    struct FolderFound
    {
        juce::File folder;
        pelko::RomSet roms;
        std::vector<pelko::RomSpec> missing;
        pelko::romfolder::ArtworkFound artwork;
    };

    // Searches the folder for the machine's ROMs and, when the machine can be made and fewer
    // than goOnBelow ROMs are missing there, for its artwork; then puts the machine's built-in
    // blank pack there when it has no pack, or removes a blank pack that per-place artwork
    // replaces (nothing is written when the search thread was asked to stop). Touches the file
    // system only, so any thread may run it.
    static FolderFound searchFolder(const pelko::MachineInfo& info, const juce::File& folder,
                                    size_t goOnBelow = SIZE_MAX);

    // searchFolder, then then(what it found) on the message thread; in the background mode
    // the search runs off the message thread and stops any search for a machine still running
    // (whose result is dropped), else before this returns.
    void searchThen(const pelko::MachineInfo& info, const juce::File& folder, size_t goOnBelow,
                    std::function<void(FolderFound)> then);

    // A new machine processor for the entry, not installed; empty when a required ROM is
    // missing or the factory made nothing. The first searches the machine's ROM folder first;
    // the second makes it from a search already done.
    std::unique_ptr<juce::AudioProcessor> createMachine(const pelko::MachineInfo& info);
    std::unique_ptr<juce::AudioProcessor> createMachine(const pelko::MachineInfo& info, FolderFound found);

    // Searches the pending machine's ROM folder off the message thread; when the search ends
    // and no machine was installed meanwhile, makes it with the pending state and installs it.
    // A change message goes out as the search starts and, when nothing was installed, as it ends.
    void makePendingInBackground();

    // A background search for a machine to make (or make anew) has not ended yet.
    bool searching() const { return folderSearch.busy(); }

    // Makes newMachine the installed machine (the pointer is left empty); notifyHost sends
    // every bound slot's value to the host inside a gesture.
    void install(const pelko::MachineInfo& info, std::unique_ptr<juce::AudioProcessor> newMachine, bool notifyHost);

    // Makes the machine from its ROM folder and installs it (through searchThen); then, when
    // given, learns whether it was.
    void selectMachine(const juce::String& id, std::function<void(bool)> then = {});

    // Builds the installed machine anew, keeping its state, when fewer ROMs are missing now.
    bool reloadWithRoms();
    // The same from a search of a folder already done (searchThen with goOnBelow missing.size()).
    bool reloadWithRoms(FolderFound found);

    static std::vector<pelko::RomSpec> missingRoms(const pelko::MachineInfo& info);

    // Searches the installed machine's artwork again; true when it changed and was handed over.
    bool reloadArtwork();
    // The same with the artwork a search has found already (off the message thread, say).
    bool reloadArtwork(const pelko::romfolder::ArtworkFound& found);

    // One line per artwork file found: relative path, a blank, SHA-1; the pack's line first.
    static juce::String fingerprint(const pelko::romfolder::ArtworkFound& found);

    // Where the panel's brand marks come from, for the user.
    static juce::String artworkNote(const pelko::ArtworkSpec& spec, const pelko::romfolder::ArtworkFound& found);

    // Machines replaced by install and not yet freed (each is freed once its editor is gone).
    size_t retiredCount() const { return retired.size(); }

    // The generic editor the host editor shows for a machine without an editor of its own (null when it goes).
    // JUCE 7 cannot make it the machine's active editor, so it is registered here: a retired machine stays
    // allocated while this editor is on screen, as one with its own editor does.
    void setGenericEditor(juce::AudioProcessor& machine, juce::AudioProcessorEditor* editor);
    // The machine's active editor, else the generic editor registered for it; null when none is shown.
    juce::AudioProcessorEditor* shownEditor(const juce::AudioProcessor& machine) const;

private:
    static BusesProperties busesFor(const pelko::MachineInfo* info);
    void searchInBackground(const pelko::MachineInfo& info, bool notifyHost);
    void search(const pelko::MachineInfo& info, const juce::File& folder, size_t goOnBelow,
                std::function<void(FolderFound)> then, bool inBackground);
    void searched(const juce::String& id, FolderFound found, bool notifyHost);
    void configure(juce::AudioProcessor& target);
    void freeRetired();

    std::array<pelko::SlotParameter*, 128> slots{};

public:
    const pelko::MachineInfo* currentInfo = nullptr;
    std::unique_ptr<juce::AudioProcessor> machine;

private:
    std::vector<std::unique_ptr<juce::AudioProcessor>> retired;
    std::vector<std::pair<const juce::AudioProcessor*, juce::Component::SafePointer<juce::AudioProcessorEditor>>> genericEditors;

public:
    juce::String pendingId;
    juce::MemoryBlock pendingState;
    juce::String artworkStatus;
    int artworkGeneration = 0;

private:
    juce::String artworkFingerprint;

public:
    juce::String romNote;
    std::vector<pelko::RomSpec> missing;
    // The ROM images the last createMachine found (romfolder::contentsOf).
    juce::String romContents;

private:
    double preparedRate = 44100.0;
    int preparedBlockSize = 512;
    bool prepared = false;
    std::atomic<double> tailSeconds{0.0};

    // Frees retired machines on the message thread once their editors have gone.
    struct RetiredSweep : juce::Timer
    {
        explicit RetiredSweep(PelkoProcessor& p) : owner(p) {}
        void timerCallback() override { owner.freeRetired(); }
        PelkoProcessor& owner;
    };
    RetiredSweep retiredSweep{*this};

    const Startup startup;
    // Last: it goes first, so a search still running stops before anything else of the processor goes.
    pelko::BackgroundSearch folderSearch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PelkoProcessor)
};
