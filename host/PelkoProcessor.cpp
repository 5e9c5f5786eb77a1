/*
 * Presents one inner audio processor, the machine, to the host through a fixed row of parameter
 * slots. A folder search yields a FolderFound, createMachine turns it into a processor, and
 * install swaps that in under the callback lock and retires the old one. While no machine runs,
 * the wanted id and its state bytes wait in pendingId and pendingState, and saving writes them out
 * again. A machine's state is restored between createMachine and install, because install clears
 * what is pending.
 */
#include "host/PelkoProcessor.h"

#include "host/Artwork.h"
#include "host/Catalogue.h"
#include "host/FileWalk.h"
#include "host/HostState.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Settings.h"
#include "host/Sha1.h"
#include "host/Version.h"
#include "host/ui/PelkoEditor.h"

namespace
{
constexpr const char* kDefaultMachine = "virusc";
// A machine with fewer parameters leaves the last slots unbound; its parameters from index 128 on
// have no slot.
constexpr int kSlotCount = 128;
constexpr int kRetiredSweepMs = 250;

using Details = juce::AudioProcessorListener::ChangeDetails;

bool monoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

void logLine(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Puts the machine's built-in blank pack into its ROM folder as a start for the user's own,
// unless a pack of that name is anywhere below it. Only the default folder is ever created.
void writeBuiltInPack(const juce::File& folder, const pelko::ArtworkSpec& spec)
{
    constexpr size_t kWriteBufferBytes = 16'384;
    if (!folder.isDirectory())
    {
        if (!folder.getFullPathName().equalsIgnoreCase(pelko::romfolder::defaultLocation().getFullPathName())
            || !folder.createDirectory().wasOk())
            return;
    }
    bool present = false;
    pelko::files::walk(folder, [&](const juce::File& file, juce::int64) {
        // Set anew for every file visited, so the walk has to end at the first match or the next
        // file would overwrite the answer.
        present = file.getFileName().equalsIgnoreCase(spec.packFile);
        return !present;
    });
    // A walk cut short by a stop request cannot tell.
    if (present || juce::Thread::currentThreadShouldExit())
        return;

    // The pack is written to a temporary file and moved over the target once complete, so a failed
    // write leaves no half pack under the real name. The inner block closes the stream before the
    // move.
    juce::TemporaryFile temp(folder.getChildFile(spec.packFile), juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temp.getFile(), kWriteBufferBytes);
        if (!out.openedOk())
            return;
        out.writeText(juce::String::fromUTF8(spec.builtInPack).replace("\r\n", "\n"), false, false, "\n");
        // Flushing first pushes the buffered bytes out, so a full disk shows in the status read
        // next.
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}

// True when every missing image is optional, and so for an empty list too.
bool loadableWithout(const std::vector<pelko::RomSpec>& missing)
{
    for (const auto& spec : missing)
        if (!spec.optional)
            return false;
    return true;
}
}

// The main output is on by default, while the extra outputs and the input start disabled until the
// host enables them. A null entry gets the main output alone.
juce::AudioProcessor::BusesProperties PelkoProcessor::busesFor(const pelko::MachineInfo* info)
{
    auto buses = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (info == nullptr)
        return buses;
    for (const auto& name : info->extraOutputs)
        buses = buses.withOutput(name, info->stereoExtras ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), false);
    if (info->inputName.isNotEmpty())
        buses = buses.withInput(info->inputName, juce::AudioChannelSet::stereo(), false);
    return buses;
}

// Adds all slots before any machine exists, so the host sees the same parameter list whatever is
// loaded later. The default machine is then searched for in the background or made at once; if it
// can't be made, it stays pending.
PelkoProcessor::PelkoProcessor(Startup how)
    : juce::AudioProcessor(busesFor(pelko::findMachine(kDefaultMachine))), startup(how)
{
    for (int n = 1; n <= kSlotCount; ++n)
    {
        // addParameter takes ownership, and the array keeps plain pointers for lookup by index.
        // Slot numbers count from 1 and positions from 0, so slot 1 sits at index 0.
        auto* slot = new pelko::SlotParameter(pelko::SlotParameter::idForSlot(n), pelko::SlotParameter::nameForSlot(n));
        slots[size_t(n - 1)] = slot;
        addParameter(slot);
    }

    if (const auto* info = pelko::findMachine(kDefaultMachine))
    {
        if (startup == Startup::inBackground)
        {
            // Set before the search starts: getStateInformation can then name the machine while it
            // is being looked for, and searched can tell whether a restored state belongs to it.
            pendingId = info->id;
            searchInBackground(*info, false);
        }
        else if (auto made = createMachine(*info))
            install(*info, std::move(made), false);
        else
            pendingId = info->id;
    }
}

PelkoProcessor::~PelkoProcessor()
{
    retiredSweep.stopTimer();
    // The listener goes before the members are destroyed, so the machine can't call back into a
    // half-destroyed processor. Retired machines lost theirs in install.
    if (machine != nullptr)
        machine->removeListener(this);
}

const juce::String PelkoProcessor::getName() const
{
    return pelko::kBuildName;
}

void PelkoProcessor::prepareToPlay(double rate, int blockSize)
{
    // Kept for machines that arrive later: install configures a new one with these values, but
    // only while prepared is true.
    preparedRate = rate;
    preparedBlockSize = blockSize;
    prepared = true;
    if (machine != nullptr)
        configure(*machine);
}

void PelkoProcessor::releaseResources()
{
    prepared = false;
    if (machine != nullptr)
        machine->releaseResources();
}

void PelkoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Runs under the callback lock, which install takes to swap the machine.
    if (machine != nullptr)
    {
        // The machine asks its own play head for the transport, so the host's is handed on with
        // each block.
        machine->setPlayHead(getPlayHead());
        machine->processBlock(buffer, midi);
        return;
    }
    // Without a machine the buffer may still hold input or old samples, so it is silenced.
    buffer.clear();
}

double PelkoProcessor::getTailLengthSeconds() const
{
    // Reads the copy that install stored, so the host's question never touches a machine that is
    // being swapped.
    return tailSeconds.load();
}

void PelkoProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // The base class keeps the flag for configure to read when a new machine comes in. The lock
    // keeps the current machine from being swapped out during the call below.
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    const juce::ScopedLock lock(getCallbackLock());
    if (machine != nullptr)
        machine->setNonRealtime(isNonRealtime);
}

juce::AudioProcessorEditor* PelkoProcessor::createEditor()
{
    return new PelkoEditor(*this);
}

// The main output must be mono or stereo; every other bus may also be disabled. A stereo main with
// a disabled extra passes, while a disabled main, a layout without outputs or a 5.1 extra is
// refused.
bool PelkoProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.outputBuses.getReference(0);
    if (!monoOrStereo(mainOut))
        return false;
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        if (!layout.outputBuses.getReference(i).isDisabled() && !monoOrStereo(layout.outputBuses.getReference(i)))
            return false;
    for (const auto& in : layout.inputBuses)
        if (!in.isDisabled() && !monoOrStereo(in))
            return false;
    return true;
}

// Passes a change inside the machine to the host through the slot of the same index. Only the
// listeners are told; no value is written back to the machine. Indexes without a slot are dropped,
// as are changes made while t_forwarding is set.
void PelkoProcessor::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    if (index >= 0 && index < kSlotCount && !pelko::detail::t_forwarding)
        slots[size_t(index)]->sendValueChangedMessageToListeners(value);
}

void PelkoProcessor::audioProcessorChanged(juce::AudioProcessor* processor, const Details& details)
{
    // A machine not yet installed or already swapped out must not change the plug-in's latency or
    // display.
    if (processor == nullptr || processor != machine.get())
        return;
    if (details.latencyChanged)
        setLatencySamples(processor->getLatencySamples());
    // setLatencySamples tells the host by itself when the figure changes, so latency is left out
    // of the forwarded details to avoid a second notice.
    updateHostDisplay(Details()
                          .withParameterInfoChanged(details.parameterInfoChanged)
                          .withProgramChanged(details.programChanged)
                          .withNonParameterStateChanged(details.nonParameterStateChanged)
                          .withLatencyChanged(false));
}

// Gestures are passed on as well, so the host can tell where one user edit starts and ends.
void PelkoProcessor::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    if (index >= 0 && index < kSlotCount)
        slots[size_t(index)]->beginChangeGesture();
}

void PelkoProcessor::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    if (index >= 0 && index < kSlotCount)
        slots[size_t(index)]->endChangeGesture();
}

// Does the disk work for a machine without using any member, which lets it run on the search
// thread. The ROMs come first, and artwork is looked at only when the machine could load and fewer
// than goOnBelow images are missing: with a goOnBelow of 3, a result of 3 missing ends there and
// one of 2 goes on.
PelkoProcessor::FolderFound PelkoProcessor::searchFolder(const pelko::MachineInfo& info, const juce::File& folder,
                                                         size_t goOnBelow)
{
    FolderFound found;
    found.folder = folder;
    found.roms = pelko::romfolder::findRoms(folder, info.roms, &found.missing);
    // A search asked to stop saw only part of the folder: it writes nothing there, and what it
    // found is dropped.
    if (!loadableWithout(found.missing) || found.missing.size() >= goOnBelow
        || juce::Thread::currentThreadShouldExit())
        return found;

    found.artwork = pelko::romfolder::findAllArtwork(folder, info.artwork);
    if (juce::Thread::currentThreadShouldExit())
        return found;
    // An entry with places has its blank files cleared away. One without places gets the built-in
    // pack instead, and only when the search found no pack.
    if (!info.artwork.places.empty())
        pelko::romfolder::removeBlankArtwork(folder, info.artwork);
    else if (found.artwork.pack.isEmpty() && info.artwork.packFile.isNotEmpty() && info.artwork.builtInPack != nullptr)
        writeBuiltInPack(folder, info.artwork);
    return found;
}

std::unique_ptr<juce::AudioProcessor> PelkoProcessor::createMachine(const pelko::MachineInfo& info)
{
    return createMachine(info, searchFolder(info, pelko::romfolder::location(info.id)));
}

// Turns a finished search into a processor. The result is null when a required image is missing or
// the entry has no create function. The ROM and artwork members are written only after the check
// for required images, so a search refused there leaves those of the running machine as they were.
std::unique_ptr<juce::AudioProcessor> PelkoProcessor::createMachine(const pelko::MachineInfo& info, FolderFound found)
{
    const auto& folder = found.folder;
    // One image found is enough to keep the folder, even if the machine can't load yet: with four
    // listed, three missing will do, four won't.
    if (found.missing.size() < info.roms.size())
        pelko::romfolder::keepLocation(info.id, folder);

    if (!loadableWithout(found.missing))
        return {};
    auto& romSet = found.roms;
    // Taken before addArtwork extends the same set, so it describes the ROMs alone.
    romContents = pelko::romfolder::contentsOf(romSet);

    // With nothing missing any more, the stored answer is withdrawn so that it doesn't outlast the
    // gap it was given for.
    if (found.missing.empty() && !info.roms.empty() && pelko::romPromptAnswered(info.id))
        pelko::setRomPromptAnswered(info.id, false);

    // Artwork alone also makes the folder worth keeping, which matters for an entry that lists no
    // ROMs.
    if (!found.artwork.pack.isEmpty() || !found.artwork.places.empty())
        pelko::romfolder::keepLocation(info.id, folder);
    pelko::romfolder::addArtwork(romSet, info.artwork, found.artwork);

    std::unique_ptr<juce::AudioProcessor> made;
    if (info.create)
        made = info.create(romSet);

    juce::StringArray lines;
    for (const auto& spec : found.missing)
        lines.add("Without " + spec.file + ": " + spec.without + ".");
    romNote = lines.joinIntoString("\n");
    // The list is moved out here, so the note above has to be built first. reloadWithRoms later
    // compares new searches with its length.
    missing = std::move(found.missing);
    artworkStatus = artworkNote(info.artwork, found.artwork);
    artworkFingerprint = fingerprint(found.artwork);
    return made;
}

// Tries the pending machine again and, if it loads, has install announce the slot values to the
// host.
void PelkoProcessor::makePendingInBackground()
{
    if (const auto* info = pelko::findMachine(pendingId))
        searchInBackground(*info, true);
}

// Uses the search thread whatever the startup mode. The callback carries the id, and searched
// looks the entry up again when the result arrives.
void PelkoProcessor::searchInBackground(const pelko::MachineInfo& info, bool notifyHost)
{
    search(info, pelko::romfolder::location(info.id), SIZE_MAX,
           [this, id = info.id, notifyHost](FolderFound found) { searched(id, std::move(found), notifyHost); }, true);
    sendChangeMessage();
}

// The startup mode decides where the search runs. Outside background mode the callback has already
// run when this returns.
void PelkoProcessor::searchThen(const pelko::MachineInfo& info, const juce::File& folder, size_t goOnBelow,
                                std::function<void(FolderFound)> then)
{
    search(info, folder, goOnBelow, std::move(then), startup == Startup::inBackground);
}

void PelkoProcessor::search(const pelko::MachineInfo& info, const juce::File& folder, size_t goOnBelow,
                            std::function<void(FolderFound)> then, bool inBackground)
{
    if (!inBackground)
    {
        then(searchFolder(info, folder, goOnBelow));
        return;
    }
    // The search thread works on copies only.
    auto found = std::make_shared<FolderFound>();
    // Both functions share ownership of the result: the first fills it on the search thread and
    // the second moves it out afterwards, so it lives as long as either needs it.
    folderSearch.start(
        [found, info, folder, goOnBelow] {
            *found = searchFolder(info, folder, goOnBelow);
        },
        [found, then] { then(std::move(*found)); });
}

// Finishes a background search. Listeners hear a change message either way: from install when a
// machine was made, else from the last line.
void PelkoProcessor::searched(const juce::String& id, FolderFound found, bool notifyHost)
{
    const auto* info = pelko::findMachine(id);
    // A machine installed while the search ran (the user loaded one) stays.
    if (info != nullptr && machine == nullptr)
    {
        if (auto made = createMachine(*info, std::move(found)))
        {
            // The session's state belongs to the session's machine only.
            if (pendingId == id && !pendingState.isEmpty())
                made->setStateInformation(pendingState.getData(), int(pendingState.getSize()));
            // install clears pendingId and pendingState, so the state has to be restored before
            // this call. The machine also makes its first sound with that state.
            install(*info, std::move(made), notifyHost);
            return;
        }
    }
    sendChangeMessage();
}

// Brings a machine to the host's current mode, buses, rate and block size. prepareToPlay comes
// last because a processor sizes its buffers there from the values set before.
void PelkoProcessor::configure(juce::AudioProcessor& target)
{
    target.setNonRealtime(isNonRealtime());
    // A machine that refuses the host's bus layout is given the plain channel totals instead.
    if (!target.setBusesLayout(getBusesLayout()))
        target.setPlayConfigDetails(getTotalNumInputChannels(), getTotalNumOutputChannels(), preparedRate, preparedBlockSize);
    target.setRateAndBufferSizeDetails(preparedRate, preparedBlockSize);
    target.prepareToPlay(preparedRate, preparedBlockSize);
}

// Slow work happens outside the callback lock and only pointers and ids change under it, so audio
// waits briefly. The address of info is kept in currentInfo, so it must be a lasting catalogue
// entry, never a local copy. A null machine changes nothing.
void PelkoProcessor::install(const pelko::MachineInfo& info, std::unique_ptr<juce::AudioProcessor> newMachine, bool notifyHost)
{
    if (newMachine == nullptr)
        return;
    // audioProcessorChanged ignores notices from the new machine until it is the current one; its
    // latency and tail are read afresh after the swap.
    newMachine->addListener(this);
    if (prepared)
        configure(*newMachine);

    std::unique_ptr<juce::AudioProcessor> old;
    juce::MemoryBlock oldPending;
    {
        const juce::ScopedLock lock(getCallbackLock());
        const auto& params = newMachine->getParameters();
        // Bound in the same locked step as the swap, so no block runs with the new machine and the
        // old parameters. A machine with 100 parameters leaves indexes 100 to 127 null.
        for (int i = 0; i < kSlotCount; ++i)
            slots[size_t(i)]->bound.store(i < params.size() ? params[i] : nullptr);
        old = std::move(machine);
        machine = std::move(newMachine);
        currentInfo = &info;
        pendingId.clear();
        // Swapped out, so the bytes are freed after the lock is let go.
        oldPending.swapWith(pendingState);
    }

    if (old != nullptr)
    {
        // removeListener waits for a notification in progress, so none follows it.
        old->removeListener(this);
        old->releaseResources();
        retired.push_back(std::move(old));
    }
    // No audio block can run in a retired machine any more (it was swapped out under the
    // callback lock that every block holds), but its editor may still be on screen until the
    // host editor rebuilds on the change message below: the sweep frees it after that.
    if (!retired.empty() && !retiredSweep.isTimerRunning())
        retiredSweep.startTimer(kRetiredSweepMs);

    // Read after configure, since both figures can depend on the sample rate.
    tailSeconds.store(machine->getTailLengthSeconds());
    setLatencySamples(machine->getLatencySamples());
    // The slots now stand for other parameters, so the host is asked to read them and the state
    // again. Latency was already announced by setLatencySamples.
    updateHostDisplay(Details()
                          .withParameterInfoChanged(true)
                          .withNonParameterStateChanged(true)
                          .withLatencyChanged(false)
                          .withProgramChanged(false));

    // Sends each bound slot's value inside a gesture, so the host takes it like a user's edit.
    // Callers that restore a saved state pass false.
    if (notifyHost)
    {
        for (auto* slot : slots)
        {
            if (auto* bound = slot->bound.load())
            {
                slot->beginChangeGesture();
                slot->sendValueChangedMessageToListeners(bound->getValue());
                slot->endChangeGesture();
            }
        }
    }
    sendChangeMessage();
}

void PelkoProcessor::freeRetired()
{
    // Runs on the message thread after the change message of the install has been delivered;
    // a machine whose editor is still open waits for the next sweep.
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [this](const auto& m) {
                                     // An open editor still refers to its machine, so the machine
                                     // must outlive it.
                                     if (shownEditor(*m) != nullptr)
                                         return false;
                                     // A null editor only removes this machine's entries. Without
                                     // that, a later machine at the same address could be matched
                                     // with an old entry.
                                     setGenericEditor(*m, nullptr);
                                     return true;
                                 }),
                  retired.end());
    if (retired.empty())
        retiredSweep.stopTimer();
    else if (!retiredSweep.isTimerRunning())
        retiredSweep.startTimer(kRetiredSweepMs);
}

// Keeps at most one generic editor per machine, and null just forgets it. Each call also drops the
// entries of any machine whose editor has since been deleted.
void PelkoProcessor::setGenericEditor(juce::AudioProcessor& machine, juce::AudioProcessorEditor* editor)
{
    genericEditors.erase(std::remove_if(genericEditors.begin(), genericEditors.end(),
                                        [&machine](const auto& e) { return e.first == &machine || e.second == nullptr; }),
                         genericEditors.end());
    if (editor != nullptr)
        genericEditors.emplace_back(&machine, editor);
}

// Generic editors are tracked in a list of their own, so both places are asked. A listed editor
// that has been deleted doesn't count.
juce::AudioProcessorEditor* PelkoProcessor::shownEditor(const juce::AudioProcessor& machine) const
{
    if (auto* active = machine.getActiveEditor())
        return active;
    for (const auto& [owner, editor] : genericEditors)
        if (owner == &machine && editor != nullptr)
            return editor.getComponent();
    return nullptr;
}

// The callback gets true only when the machine was made and installed. An unknown id or the
// machine already running gets false without a search, and after any false the current machine
// plays on.
void PelkoProcessor::selectMachine(const juce::String& id, std::function<void(bool)> then)
{
    const auto* info = pelko::findMachine(id);
    if (info == nullptr || info == currentInfo)
    {
        if (then)
            then(false);
        return;
    }
    searchThen(*info, pelko::romfolder::location(id), SIZE_MAX, [this, id, then](FolderFound found) {
        // The search may end much later, so the entry is looked up again by id.
        const auto* chosen = pelko::findMachine(id);
        auto made = chosen != nullptr ? createMachine(*chosen, std::move(found)) : nullptr;
        const bool ok = made != nullptr;
        if (ok)
            install(*chosen, std::move(made), true);
        if (then)
            then(ok);
    });
}

bool PelkoProcessor::reloadWithRoms()
{
    if (machine == nullptr || currentInfo == nullptr || missing.empty())
        return false;
    // The present count of missing images serves as goOnBelow: with 2 missing, only a search that
    // misses 1 or none goes on to the artwork.
    return reloadWithRoms(searchFolder(*currentInfo, pelko::romfolder::location(currentInfo->id), missing.size()));
}

// Remakes the running machine when more of its images have turned up and carries its state over.
// The counts are compared first, because createMachine replaces the missing list.
bool PelkoProcessor::reloadWithRoms(FolderFound found)
{
    if (machine == nullptr || currentInfo == nullptr || found.missing.size() >= missing.size())
        return false;

    juce::MemoryBlock state;
    machine->getStateInformation(state);
    auto fresh = createMachine(*currentInfo, std::move(found));
    if (fresh == nullptr)
        return false;
    // Restored before install, so the slot values sent to the host are the user's and not the new
    // machine's defaults.
    fresh->setStateInformation(state.getData(), int(state.getSize()));
    install(*currentInfo, std::move(fresh), true);
    return true;
}

// Runs a full ROM search on the calling thread and drops the images found, keeping only the list
// of missing ones.
std::vector<pelko::RomSpec> PelkoProcessor::missingRoms(const pelko::MachineInfo& info)
{
    std::vector<pelko::RomSpec> result;
    pelko::romfolder::findRoms(pelko::romfolder::location(info.id), info.roms, &result);
    return result;
}

bool PelkoProcessor::reloadArtwork()
{
    if (currentInfo == nullptr || machine == nullptr)
        return false;
    return reloadArtwork(pelko::romfolder::findAllArtwork(pelko::romfolder::location(currentInfo->id), currentInfo->artwork));
}

// Gives the running machine new artwork without remaking it, so its sound and state go on. Returns
// false when paths and contents are the same as last time.
bool PelkoProcessor::reloadArtwork(const pelko::romfolder::ArtworkFound& found)
{
    if (currentInfo == nullptr || machine == nullptr)
        return false;

    const auto folder = pelko::romfolder::location(currentInfo->id);
    if (!found.pack.isEmpty() || !found.places.empty())
        pelko::romfolder::keepLocation(currentInfo->id, folder);

    auto fp = fingerprint(found);
    if (fp == artworkFingerprint)
        return false;
    artworkFingerprint = std::move(fp);

    // A machine that isn't an ArtworkUser is handed nothing, but the status text and the
    // generation still move on.
    if (auto* user = dynamic_cast<pelko::ArtworkUser*>(machine.get()))
    {
        pelko::RomSet set;
        pelko::romfolder::addArtwork(set, currentInfo->artwork, found);
        user->setArtwork(pelko::Artwork::load(set, currentInfo->artwork));
    }
    artworkStatus = artworkNote(currentInfo->artwork, found);
    // Raised before the change message, so a listener already sees the new number.
    ++artworkGeneration;
    sendChangeMessage();
    return true;
}

// Each line joins a path with the SHA-1 of its bytes, so a moved file counts as a change just like
// an edited one. The pack has its line even when it is empty.
juce::String PelkoProcessor::fingerprint(const pelko::romfolder::ArtworkFound& found)
{
    juce::StringArray lines;
    lines.add(found.packPath + " " + pelko::sha1Hex(found.pack.getData(), found.pack.getSize()));
    for (const auto& place : found.places)
        lines.add(place.path + " " + pelko::sha1Hex(place.data.getData(), place.data.getSize()));
    return lines.joinIntoString("\n");
}

// Builds the status text, with the cases in order: no pack name gives no text, then entries
// without places, then no per-place files found, then some or all of them found.
juce::String PelkoProcessor::artworkNote(const pelko::ArtworkSpec& spec, const pelko::romfolder::ArtworkFound& found)
{
    const auto& pack = spec.packFile;
    if (pack.isEmpty())
        return {};
    const bool havePack = !found.pack.isEmpty();
    // Drops the last extension only: "panel.v2.svg" becomes "panel.v2", and a name without a dot
    // stays whole.
    const auto stem = pack.containsChar('.') ? pack.upToLastOccurrenceOf(".", false, false) : pack;
    const juce::String roms = " in your ROM folder (ROMs on the bar lists them).";

    if (spec.places.empty())
        return havePack ? "Artwork: " + found.packPath + "."
                        : "No artwork pack: the panel's brand marks come from " + pack + " in your ROM folder.";

    if (found.places.empty())
    {
        if (havePack)
            return "Artwork: " + found.packPath + ".";
        if (spec.prefix.isEmpty())
            return "No artwork: the panel's brand marks come from your own files, in artwork/" + stem + "/" + roms;
        return "No artwork: the panel's brand marks come from your own files, named like " + spec.prefix + "-"
             + spec.places.front().key + ".svg," + roms;
    }

    juce::StringArray sources;
    for (const auto& place : found.places)
    {
        juce::String source;
        if (place.file != juce::File())
        {
            // Cuts after the last slash of either kind, so "art/x/logo.svg" gives "art/x/". A bare
            // file name has no slash and is reported as the ROM folder itself.
            const int cut = juce::jmax(place.path.lastIndexOfChar('/'), place.path.lastIndexOfChar('\\'));
            source = cut >= 0 ? place.path.substring(0, cut + 1) : juce::String("your ROM folder");
        }
        else
        {
            // A place without a file of its own is named by its archive: a path such as
            // "packs/art.zip/logo.svg" is cut four characters past the start of the match, giving
            // "packs/art.zip".
            const int zip = place.path.indexOfIgnoreCase(".zip");
            source = zip >= 0 ? place.path.substring(0, zip + 4) : place.path;
        }
        // Ten files from one folder name that folder once.
        sources.addIfNotAlreadyThere(source);
    }

    const auto n = int(found.places.size());
    const auto m = int(spec.places.size());
    // The pack is mentioned only when it fills a gap: 3 of 5 places names it as the source of the
    // others, 5 of 5 doesn't.
    const auto ending = havePack && n != m ? ", the others from " + found.packPath + "." : juce::String(".");
    return "Artwork: " + juce::String(n) + " of " + juce::String(m) + " places from " + sources.joinIntoString(" and ") + ending;
}

// Saves the running machine, or else the pending id with the state it came with, so a session
// opened without its ROMs and saved again keeps its settings. With neither, the id stays empty.
void PelkoProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::String id;
    juce::MemoryBlock state;
    if (machine != nullptr && currentInfo != nullptr)
    {
        machine->getStateInformation(state);
        id = currentInfo->id;
    }
    else if (pendingId.isNotEmpty())
    {
        id = pendingId;
        if (!pendingState.isEmpty())   // copying an empty block hands memcpy a null pointer
            state = pendingState;
    }
    destData = pelko::hoststate::write(id, state);
}

// The running machine takes its own state directly. For another machine, background mode searches
// first and the other mode makes it at once. A state that can't be read or names no machine
// changes nothing.
void PelkoProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    pelko::hoststate::Contents contents;
    // The size is checked before the cast, since a negative one would turn into a huge size_t.
    const auto error = sizeInBytes > 0 ? pelko::hoststate::read(data, size_t(sizeInBytes), contents) : juce::String("no bytes");
    if (error.isNotEmpty())
    {
        logLine("Couldn't read the state: " + error);
        return;
    }
    if (contents.machine.isEmpty())
        return;

    if (machine != nullptr && currentInfo != nullptr && currentInfo->id == contents.machine)
    {
        machine->setStateInformation(contents.state.getData(), int(contents.state.getSize()));
        return;
    }

    if (const auto* info = pelko::findMachine(contents.machine))
    {
        if (startup == Startup::inBackground && machine == nullptr)
        {
            // Both are set before the search starts, because searched restores the state only when
            // the pending id matches.
            pendingId = contents.machine;
            pendingState = std::move(contents.state);
            searchInBackground(*info, false);
            return;
        }
        if (startup == Startup::inBackground)
        {
            // Another machine's state while one runs (the Options menu's load): that one plays on
            // until the search ends, and stays when the other cannot be made.
            searchThen(*info, pelko::romfolder::location(info->id), SIZE_MAX,
                       [this, id = info->id, state = std::move(contents.state)](FolderFound found) {
                           const auto* other = pelko::findMachine(id);
                           if (auto made = other != nullptr ? createMachine(*other, std::move(found)) : nullptr)
                           {
                               made->setStateInformation(state.getData(), int(state.getSize()));
                               install(*other, std::move(made), false);
                           }
                       });
            return;
        }
        if (auto made = createMachine(*info))
        {
            made->setStateInformation(contents.state.getData(), int(contents.state.getSize()));
            install(*info, std::move(made), false);
            return;
        }
    }

    // Reached when the id isn't in the catalogue or its machine couldn't be made. With nothing
    // running, the request is kept for a later try and for saving; a running machine stays and the
    // state is dropped.
    if (machine == nullptr)
    {
        pendingId = contents.machine;
        pendingState = std::move(contents.state);
        sendChangeMessage();
    }
}
