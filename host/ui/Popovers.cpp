/*
 * Builds and runs the popovers for saving, loading and resetting the session's state and for
 * inspecting the ROM folder, plus a wrapper that scrolls content taller than its limit. Each
 * popover has a layout function that walks down the page once: with a null Graphics it only
 * measures, with a real one it also draws. Its fit function measures, takes the resulting height
 * and then places the buttons at the row positions the walk recorded, so any change of text or
 * mode has to end in fit. Folder searches finish later through callbacks, which check that the
 * popover still exists where they were handed to the processor. A machine is replaced only after
 * its successor has been made from the ROMs found.
 */
#include "host/ui/Popovers.h"

#include "host/Artwork.h"
#include "host/ArtworkSearch.h"
#include "host/Catalogue.h"
#include "host/FileWalk.h"
#include "host/HostState.h"
#include "host/PelkoProcessor.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Settings.h"
#include "host/Sha1.h"

#include <cstring>
#include <utility>

namespace pelko::ui
{
namespace
{

// Paths are compared without regard to case, so a differently cased spelling of the default
// location still counts as the default.
bool isDefaultFolder(const juce::File& folder)
{
    return folder.getFullPathName().equalsIgnoreCase(romfolder::defaultLocation().getFullPathName());
}
}

// True when the folder is there on return. Only the default folder is ever created: a folder the
// user chose that has gone missing stays missing, instead of an empty one taking its place.
bool ensureRomFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    // A plain file standing at the default path fails the exists test, so nothing is created over
    // it. The second isDirectory check confirms the result on disk.
    if (!folder.exists() && isDefaultFolder(folder))
        return folder.createDirectory().wasOk() && folder.isDirectory();
    return false;
}

// Save and Load first withdraw an open reset question, which also clears the old message. Confirm
// and Cancel are added hidden and appear only through setConfirming.
StatePopover::StatePopover(PelkoProcessor& p) : processor(p)
{
    setLookAndFeel(&look.get());
    saveButton.onClick = [this] {
        setConfirming(false);
        choose(true);
    };
    loadButton.onClick = [this] {
        setConfirming(false);
        choose(false);
    };
    resetButton.onClick = [this] { setConfirming(!confirming); };
    confirmButton.onClick = [this] { reset(); };
    cancelButton.onClick = [this] { setConfirming(false); };
    for (auto* b : {&saveButton, &loadButton, &resetButton})
        addAndMakeVisible(b);
    addChildComponent(confirmButton);
    addChildComponent(cancelButton);
    // Comes last because it measures the text and gives the popover its first size and button
    // positions.
    fit();
}

StatePopover::~StatePopover()
{
    // JUCE requires a component to drop its look-and-feel before that object can go away; the look
    // member dies with this popover.
    setLookAndFeel(nullptr);
}

// Empty when no machine is running; startFile and the texts have to cope with that.
juce::String StatePopover::machineName() const
{
    return processor.currentInfo != nullptr ? processor.currentInfo->name : juce::String();
}

// Returns the full height and records rowY and confirmY for resized on the way. It must give the
// same positions whether g is null or not, or the drawn text and the buttons would drift apart.
int StatePopover::layout(juce::Graphics* g)
{
    using namespace style;
    float y = 14.0f;
    y += textBlock(g, "Save, load or reset the state", mono(15.0f, true), colours::ink, 14.0f, y, 380.0f) + 8.0f;
    y += textBlock(g,
               "Everything the session keeps of the " + machineName()
                   + ", its memory included. The standalone app's Options menu saves and loads the same files.",
               mono(13.0f), colours::inkSoft, 14.0f, y, 380.0f)
         + 14.0f;
    rowY = int(y);
    y += 32.0f;
    // confirmY is updated only while the question is open. Its old value does no harm otherwise,
    // as both buttons it places are hidden then.
    if (confirming)
    {
        y += 14.0f;
        y += textBlock(g,
                   "Reset the " + machineName()
                       + " to a new instance? Its memory goes back to what a new one holds, and every control and "
                         "setting to its default. Save the state first to keep it.",
                   mono(13.0f), colours::warn, 14.0f, y, 380.0f)
             + 10.0f;
        confirmY = int(y);
        y += 32.0f;
    }
    if (message.isNotEmpty())
    {
        y += 12.0f;
        // The searching colour is tested first, so a running search is muted whatever the last
        // outcome was.
        y += textBlock(g, message, mono(12.0f), searching ? colours::muted : failed ? colours::warn : colours::ok, 14.0f,
                       y, 380.0f);
    }
    return int(std::ceil(y)) + 14;
}

// Shares out 380 px from x = 14 to 394. Save takes its width first, Load what is left after the
// gap, and Reset sits at the right edge. With natural widths of 100 for Save and 90 for Load,
// Reset may take up to 380 - 100 - 8 - 90 = 182 px.
void StatePopover::resized()
{
    const int wS = juce::jmin(380, saveButton.naturalWidth());
    const int g = juce::jmin(8, 380 - wS);
    const int wL = juce::jmin(380 - wS - g, loadButton.naturalWidth());
    const int wR = juce::jmin(380 - wS - g - wL, resetButton.naturalWidth());
    saveButton.setBounds(14, rowY, wS, 32);
    loadButton.setBounds(14 + wS + g, rowY, wL, 32);
    resetButton.setBounds(394 - wR, rowY, wR, 32);
    const int wC = juce::jmin(380, confirmButton.naturalWidth());
    // The gap shrinks before anything goes negative: a Confirm button that wants 400 px gets 380,
    // leaving a gap of 0 and a Cancel width of 0.
    const int g2 = juce::jmin(8, 380 - wC);
    confirmButton.setBounds(14, confirmY, wC, 32);
    cancelButton.setBounds(14 + wC + g2, confirmY, juce::jmin(380 - wC - g2, cancelButton.naturalWidth()), 32);
}

void StatePopover::fit()
{
    const int h = layout(nullptr);
    setBounds(getX(), getY(), 408, h);
    // JUCE calls resized from setBounds only when the size changes, but the rows can move while
    // the height stays the same, so it is called outright.
    resized();
    repaint();
}

// Clears the message as well, so a caller with something to say has to set its text after this
// call, as reset does.
void StatePopover::setConfirming(bool on)
{
    confirming = on;
    message.clear();
    confirmButton.setVisible(on);
    cancelButton.setVisible(on);
    fit();
}

// Picks where the chooser opens: the last state file if its folder still exists, else the
// documents or home folder, with a proposed file name when saving.
juce::File StatePopover::startFile(bool save) const
{
    juce::String stored;
    {
        auto s = settings();
        stored = s->getValue(keys::stateFile, {});
    }
    // A juce::File must be built from an absolute path, so stored text that starts with neither
    // sign is treated as no file at all.
    const juce::File last = (stored.startsWithChar('~') || stored.startsWithChar('/')) ? juce::File(stored) : juce::File();
    // Only the parent folder has to exist. A last file that has since been deleted is still a good
    // starting point.
    if (last != juce::File() && last.getParentDirectory().isDirectory())
        return last;
    // A chooser started at a folder that is not there proposes the folder's name as the file.
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto folder = documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (!save)
        return folder;
    const auto name = machineName().isNotEmpty() ? machineName() : juce::String(kBuildName);
    // A last file whose folder is gone still lends its name. The ending is added only to a name
    // made here from the machine or build name, not to the remembered one, which has its own.
    return folder.getChildFile(last != juce::File() ? last.getFileName() : juce::File::createLegalFileName(name) + ".pelko");
}

void StatePopover::choose(bool save)
{
    const auto start = startFile(save);
    const int flags = save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting)
                           : (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    // The chooser answers later, when the popover may have been closed; this pointer turns null
    // once the component is deleted.
    juce::Component::SafePointer<StatePopover> safe(this);
    launchChooser(chooser, {save ? "Save the state" : "Load a saved state", start, flags}, [safe, save](const juce::File& result) {
        if (safe == nullptr)
            return;
        const auto& file = result;
        // An empty file means the chooser was cancelled, and the present message stays.
        if (file == juce::File())
            return;
        if (save)
        {
            // Saving is done on the spot and its error text goes straight to finish. Loading may
            // need a search first, so its result comes through a callback that checks the popover
            // again.
            safe->finish(file, true, safe->saveTo(file));
            return;
        }
        safe->loadFrom(file, [safe, file](const juce::String& error) {
            if (safe != nullptr)
                safe->finish(file, false, error);
        });
    });
}

// Clears failed and sets searching together, so layout shows the text in the neutral colour until
// finish or reset's callback ends the search.
void StatePopover::showSearching(const juce::File& folder)
{
    searching = true;
    failed = false;
    message = "Searching " + shortPath(folder) + kEllipsis;
    fit();
}

// Returns an empty string on success, else the text to show.
juce::String StatePopover::saveTo(const juce::File& file)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    // replaceWithData writes a temporary file and then swaps it in, so a write that fails halfway
    // leaves the earlier file as it was.
    if (!file.replaceWithData(bytes.getData(), bytes.getSize()))
        return "Couldn't write " + file.getFullPathName() + ".";
    return {};
}

// Reports through done: an empty text means loaded, anything else is the message to show. The
// checks run from cheap to costly, and the running machine is not touched until all of them have
// passed. done may be called before this returns or after a search.
void StatePopover::loadFrom(const juce::File& file, std::function<void(const juce::String&)> done)
{
    const juce::String notSaved = file.getFileName() + " isn't a saved " + kBuildName + " state.";
    // A pipe or device could block or never end: only a regular file is read.
    if (file.getFullPathName().isNotEmpty() && file.exists()
        && (!files::isRegularFile(file) || file.getSize() > kMaxStateBytes))
        return done(notSaved);
    // A file that does not exist passes the check above, which looks only at existing ones, and is
    // answered here as unreadable.
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return done("Couldn't read " + file.getFullPathName() + ".");

    // "PELKO" and its terminating zero byte lead every saved state.
    if (data.getSize() < 6 || std::memcmp(data.getData(), "PELKO", 6) != 0)
        return done(notSaved);
    // A state that reads well but names no machine is refused too, since the id decides what to
    // create.
    hoststate::Contents contents;
    if (hoststate::read(data.getData(), data.getSize(), contents).isNotEmpty() || contents.machine.isEmpty())
        return done(notSaved);
    const auto& id = contents.machine;
    const auto* entry = findMachine(id);
    if (entry == nullptr)
        return done(file.getFileName() + " is a state of another machine (" + id + "), which " + kBuildName
                    + " doesn't have.");

    // The state belongs to the machine already running, so it goes straight into that one with no
    // ROM search.
    if (entry == processor.currentInfo && processor.machine != nullptr)
    {
        const auto& state = contents.state;
        // Processing is suspended so that no audio block runs on a half-restored machine. The
        // earlier flag is put back instead of plain false, so a processor that was already
        // suspended stays so.
        const bool wasSuspended = processor.isSuspended();
        processor.suspendProcessing(true);
        processor.machine->setStateInformation(state.getData(), int(state.getSize()));
        processor.suspendProcessing(wasSuspended);
        // Tells the host that state outside the parameters has changed, so it can mark its project
        // as modified.
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
        return done({});
    }
    // Another machine, or none running: it has to be made from its ROMs first, which means
    // searching the folder.
    const auto folder = romfolder::location(id);
    showSearching(folder);
    // The callback holds the processor and not this popover, so the load completes even when the
    // popover is closed during the search; done does its own check.
    auto& host = processor;
    processor.searchThen(*entry, folder, SIZE_MAX,
                         [&host, id, state = contents.state, name = file.getFileName(), done](PelkoProcessor::FolderFound found) {
                             const auto* machine = findMachine(id);
                             auto made = machine != nullptr ? host.createMachine(*machine, std::move(found)) : nullptr;
                             // The old machine is still in place here, since install has not been
                             // called, so a load without ROMs changes nothing in the session.
                             if (made == nullptr)
                                 return done(name + " is a state of the " + (machine != nullptr ? machine->name : id)
                                             + ", whose ROMs aren't in your ROM folder.");
                             // The state goes in before install, so the new machine never runs in
                             // the session with its default state.
                             made->setStateInformation(state.getData(), int(state.getSize()));
                             host.install(*machine, std::move(made), true);
                             done({});
                         });
}

// Ends both saving and loading. The path is remembered only on success, so a refused file does not
// become the next starting point.
void StatePopover::finish(const juce::File& file, bool save, const juce::String& error)
{
    if (error.isEmpty())
    {
        auto s = settings();
        s->setValue(keys::stateFile, file.getFullPathName());
        s->saveIfNeeded();
    }
    // Must be cleared before fit repaints, or the outcome would be drawn in the searching colour.
    searching = false;
    failed = error.isNotEmpty();
    message = failed ? error : kTick + " " + (save ? "Saved " : "Loaded ") + shortPath(file) + ".";
    fit();
}

// Makes a new instance of the current machine from a fresh ROM search and swaps it in. The name is
// taken at the start because the processor may hold another machine by the time the answer is
// shown.
void StatePopover::reset()
{
    const auto name = machineName();
    juce::Component::SafePointer<StatePopover> safe(this);
    // Shared by the early exit and the search callback. It captures only the guarded pointer and
    // the name, so it can outlive the popover.
    auto said = [safe, name](bool ok) {
        if (safe == nullptr)
            return;
        safe->searching = false;
        safe->failed = !ok;
        safe->message = ok ? kTick + " Reset: the " + name + " as a new instance."
                           : "Couldn't reset: the " + name + "'s ROMs aren't in the ROM folder.";
        safe->fit();
    };
    const auto* current = processor.currentInfo;
    // Closes the question first: it clears the message, so it would wipe the search text if it
    // came later.
    setConfirming(false);
    if (current == nullptr)
        return said(false);
    const auto folder = romfolder::location(current->id);
    showSearching(folder);
    auto& host = processor;
    processor.searchThen(*current, folder, SIZE_MAX, [&host, id = current->id, said](PelkoProcessor::FolderFound found) {
        // A machine other than the one asked for came meanwhile: it stays.
        const auto* info = host.currentInfo;
        auto made = info != nullptr && info->id == id ? host.createMachine(*info, std::move(found)) : nullptr;
        const bool ok = made != nullptr;
        // Install happens only with a finished instance, so when the ROMs are gone the present
        // machine stays, with its memory and settings.
        if (ok)
            host.install(*info, std::move(made), true);
        said(ok);
    });
}

// The machine is fixed at construction and may be null, which the other methods test for. Later
// code compares info with the processor's current machine to notice a change in between. No size
// is set here; that comes with the first fit.
RomsPopover::RomsPopover(PelkoProcessor& p, std::function<void(const juce::String&)> flashOp)
    : processor(p), info(p.currentInfo), flash(std::move(flashOp))
{
    setLookAndFeel(&look.get());
    showButton.onClick = [this] { showFolder(); };
    changeButton.onClick = [this] { chooseFolder(); };
    rescanButton.onClick = [this] { rescan(); };
    showPlacesButton.onClick = [this] { showPlaces(); };
    for (auto* b : {&showButton, &changeButton, &rescanButton})
        addAndMakeVisible(b);
    addChildComponent(showPlacesButton);
    showPlacesButton.setVisible(info != nullptr && !info->artwork.places.empty());
}

RomsPopover::~RomsPopover()
{
    setLookAndFeel(nullptr);
}

// Either search may be running: the popover's own, or the processor's that rescan starts when a
// ROM is missing.
bool RomsPopover::searching() const
{
    return search.busy() || processor.searching();
}

void RomsPopover::refresh()
{
    // Artwork files added since the last search reach the panel too.
    searchThen([this](const Found& found) { processor.reloadArtwork(found.artwork); });
}

// Runs the popover's own search, then hands the result to then and shows it. Without a machine
// there is nothing to search and then is not called.
void RomsPopover::searchThen(std::function<void(const Found&)> then)
{
    if (info == nullptr)
    {
        fit();
        return;
    }
    // Shared by the two callbacks: the search fills it, and the second one reads it only once the
    // search has ended.
    auto found = std::make_shared<Found>();
    found->folder = romfolder::location(info->id);
    showSearching(found->folder);
    // The search works on copies: the popover may be gone before it ends.
    const auto roms = info->roms;
    const auto art = info->artwork;
    search.start(
        [found, roms, art] {
            found->folderMissing = !found->folder.isDirectory();
            found->set = romfolder::findRoms(found->folder, roms, nullptr, &found->othersOfSize);
            // Digests are worked out here, within the search, so that runsAnother only has to
            // compare text later.
            for (const auto& [file, bytes] : found->set.data)
                found->digests[file] = sha1Hex(bytes.getData(), bytes.getSize());
            // A same-named file of another size is looked for only where the right ROM was not
            // found; it serves to explain the failure.
            for (const auto& s : roms)
                if (found->set.data.count(s.file) == 0)
                    if (auto other = romfolder::sameNameOtherSize(found->folder, s); other != juce::File())
                        found->wrongSize[s.file] = other;
            found->artwork = romfolder::findAllArtwork(found->folder, art);
        },
        [this, found, then] {
            // Comes before show on purpose: rescanned sets the message here, and the fit at the
            // end of show then measures it.
            if (then)
                then(*found);
            show(*found);
            // The flag is taken and reset in one step, so the view scrolls once for each answered
            // rescan and not after a plain refresh. It waits until here because messageY is
            // settled by the fit in show.
            if (std::exchange(answered, false))
                revealMessage();
        });
}

// Needs a machine, as it reads info without a test. Clearing romMissing hides the advice on where
// to put a ROM while the outcome is still open.
void RomsPopover::showSearching(const juce::File& folder)
{
    romLines.clear();
    artLines.clear();
    romMissing = false;
    const auto status = "searching " + shortPath(folder) + kEllipsis;
    for (const auto& s : info->roms)
        romLines.push_back({s.file, s.label + " " + kDot + " " + sizeText(s.size) + (s.optional ? " " + kDot + " optional" : ""),
                            status, style::colours::muted});
    fit();
}

// Turns a search result into the lines that layout draws. It judges each ROM by its file name key
// in the result's maps, then each artwork place or the single pack.
void RomsPopover::show(const Found& found)
{
    const auto& folder = found.folder;
    romLines.clear();
    artLines.clear();
    romMissing = false;
    const auto& set = found.set;
    for (const auto& s : info->roms)
    {
        Line line{s.file, s.label + " " + kDot + " " + sizeText(s.size) + (s.optional ? " " + kDot + " optional" : ""),
                  {}, {}};
        const auto source = set.sources.find(s.file);
        const auto wrong = found.wrongSize.find(s.file);
        const auto bytes = set.data.find(s.file);
        // Tested before the plain success: the ROM is in the folder, but its bytes differ from
        // those the running machine started with, so a tick would mislead.
        if (bytes != set.data.end() && source != set.sources.end() && runsAnother(s, found))
        {
            line.status = "found " + shortPath(source->second) + ", not running yet: the " + info->name
                          + " keeps the one it started with until it is reset (State) or started again";
            line.colour = style::colours::warn;
        }
        else if (bytes != set.data.end() && source != set.sources.end())
        {
            line.status = kTick + " " + shortPath(source->second);
            // An entry here, even with a count of 0, marks a ROM accepted by size alone. The count
            // then tells how many other files could equally have been meant: 0, 1 and 2 give "no
            // other file", "1 other file" and "2 other files".
            if (const auto others = found.othersOfSize.find(s.file); others != found.othersOfSize.end())
                line.status += " " + kDot + " taken by its size alone (no SHA-1 to check); "
                               + (others->second == 0 ? juce::String("no other file in the folder has that size")
                                  : others->second == 1 ? juce::String("1 other file in the folder has that size")
                                                        : juce::String(others->second) + " other files in the folder have that size");
            line.colour = style::colours::ok;
        }
        else
        {
            // The reason is as exact as the search allows: a same-named file of the wrong size
            // before a bare "not found", then the digests to look for, then the missing folder if
            // that is the cause.
            line.status = (wrong != found.wrongSize.end() ? wrongSizeText(wrong->second, s) : juce::String("not found"))
                          + digestsText(s.crc32, s.sha1)
                          + (found.folderMissing ? ". " + missingFolderText(folder) : juce::String());
            line.colour = style::colours::warn;
            // Set for an optional ROM as well, so the advice below the list appears for it too.
            romMissing = true;
        }
        romLines.push_back(line);
    }

    const auto& art = info->artwork;
    const auto& artwork = found.artwork;
    if (!art.places.empty())
    {
        // An empty pack is passed as null, and its marks decide below which places have an outline
        // to fall back on.
        const auto marks = Artwork::parse(artwork.pack.isEmpty() ? nullptr : &artwork.pack);
        for (const auto& place : art.places)
        {
            Line line;
            line.name = romfolder::placeFileName(art, place.key) + ".svg or .png";
            line.detail = place.label + " " + kDot + " " + juce::String(place.widthMm, 1) + " " + kTimes + " "
                          + juce::String(place.heightMm, 1) + " mm";
            // The pixel size is given only when a scale is known. At 8 pixels per mm, a place 25.5
            // mm wide is listed as 204 px.
            if (art.pixelsPerMm > 0.0f)
                line.detail += " " + kDot + " " + juce::String(juce::roundToInt(place.widthMm * art.pixelsPerMm)) + " "
                               + kTimes + " " + juce::String(juce::roundToInt(place.heightMm * art.pixelsPerMm)) + " px";
            // The loop does not stop at a match, so if two files carry the same key the last one
            // is reported.
            const PlaceFile* file = nullptr;
            for (const auto& pf : artwork.places)
                if (pf.key == place.key)
                    file = &pf;
            bool outline = false;
            for (const auto& mark : marks.marks)
                outline = outline || mark.id == place.markId;
            // The order of preference is the user's own file, then the pack's outline, then
            // nothing. An unreadable file is reported as such and does not fall back to the
            // outline in this list.
            if (file != nullptr)
            {
                // The file is decoded here just to learn whether it can be drawn; the picture
                // itself is dropped.
                if (Picture::load(file->data) != nullptr)
                {
                    line.status = kTick + " " + shortPath(folder.getChildFile(file->path));
                    line.colour = style::colours::ok;
                }
                else
                {
                    line.status = shortPath(folder.getChildFile(file->path))
                                  + ": not an SVG or PNG Pelko can read (or it draws nothing, or it's over "
                                  + juce::String(8192) + " pixels a side)";
                    line.colour = style::colours::warn;
                }
            }
            else if (outline)
            {
                line.status = "the outline from " + shortPath(folder.getChildFile(artwork.packPath)) + ", in the print colour";
                line.colour = style::colours::inkSoft;
            }
            else
            {
                // With a prefix the files may lie anywhere in the ROM folder, so that is named;
                // without one they belong in the separate artwork folder.
                const auto where = art.prefix.isNotEmpty() ? folder : romfolder::placeFolder(folder, art);
                line.status = "none " + kDot + " goes in " + shortPath(where);
                line.colour = style::colours::muted;
            }
            artLines.push_back(line);
        }
    }
    else if (art.packFile.isNotEmpty())
    {
        // A missing pack is muted and not a warning, because the machine runs without it.
        const bool have = !artwork.pack.isEmpty();
        artLines.push_back({art.packFile, "Artwork pack " + kDot + " optional",
                            have ? kTick + " " + shortPath(folder.getChildFile(artwork.packPath)) : juce::String("not found"),
                            have ? style::colours::ok : style::colours::muted});
    }
    fit();
}

// The width of 632 is the 600 px text column with 16 px on either side.
void RomsPopover::fit()
{
    const int h = layout(nullptr);
    setBounds(getX(), getY(), 632, h);
    resized();
    repaint();
}

// Measures or draws, as g is null or not, and records folderRowY, artworkRowY and messageY for
// resized and revealMessage.
int RomsPopover::layout(juce::Graphics* g)
{
    using namespace style;
    float y = 16.0f;
    if (info == nullptr)
        return 8 + int(std::ceil(y));

    // With rowTop the heading shares its line with buttons: the row's top is stored, the title
    // sits 7 px lower, and y moves 7 + 31 = 38 px in all, which is a 28 px button and a 10 px gap.
    // Without it the step follows the title's own height.
    auto heading = [&](const juce::String& title, int* rowTop) {
        if (g != nullptr)
        {
            g->setColour(colours::rule);
            g->fillRect(16.0f, y, 600.0f, 1.0f);
        }
        y += 12.0f;
        const auto font = mono(11.0f, true).withExtraKerningFactor(0.08f);
        if (rowTop != nullptr)
        {
            *rowTop = int(y);
            y += 7.0f;
            textBlock(g, title.toUpperCase(), font, colours::muted, 16.0f, y, 600.0f);
            y += 31.0f;
        }
        else
        {
            y += textBlock(g, title.toUpperCase(), font, colours::muted, 16.0f, y, 600.0f) + 10.0f;
        }
    };
    auto lines = [&](const std::vector<Line>& list) {
        for (const auto& line : list)
        {
            y += textBlock(g, line.name, mono(13.0f, true), colours::ink, 16.0f, y, 600.0f) + 2.0f;
            if (line.detail.isNotEmpty())
                y += textBlock(g, line.detail, mono(12.0f), colours::muted, 16.0f, y, 600.0f) + 2.0f;
            y += textBlock(g, line.status, mono(12.0f), line.colour, 16.0f, y, 600.0f) + 12.0f;
        }
    };

    const auto& missing = processor.missing;
    if (!missing.empty())
    {
        // Only the first missing ROM is described here, even when there are several; the list
        // below covers the rest.
        const auto& m = missing.front();
        y += textBlock(g, info->name + " is in " + (m.mode.isNotEmpty() ? m.mode.toLowerCase() : juce::String("a reduced mode")),
                   mono(15.0f, true), colours::ink, 16.0f, y, 600.0f)
             + 6.0f;
        y += textBlock(g,
                   "It's running without its " + m.label + ": " + m.without
                       + ". Pelko ships no ROMs; it uses your own dump.",
                   mono(13.0f), colours::inkSoft, 16.0f, y, 600.0f)
             + 14.0f;
    }
    else
    {
        y += textBlock(g, "ROMs", mono(15.0f, true), colours::ink, 16.0f, y, 600.0f) + 6.0f;
        y += textBlock(g,
                   "Pelko ships no ROMs and no brand artwork: the " + info->name + " uses yours, from your ROM folder.",
                   mono(13.0f), colours::inkSoft, 16.0f, y, 600.0f)
             + 14.0f;
    }

    heading("ROM folder", &folderRowY);
    {
        // The path may wrap, so it is laid out first and the box takes its height from it. The 576
        // px are the 600 px box less 12 px on each side.
        auto text = layoutOf(shortPath(romfolder::location(info->id)), mono(12.0f), colours::ink, 576.0f);
        const float boxHeight = text.getHeight() + 14.0f;
        if (g != nullptr)
        {
            g->setColour(colours::well);
            g->fillRoundedRectangle(16.0f, y, 600.0f, boxHeight, 8.0f);
            text.draw(*g, {28.0f, y + 7.0f, 576.0f, juce::jmax(0.0f, boxHeight - 14.0f)});
        }
        y += boxHeight + 16.0f;
    }

    if (!romLines.empty())
    {
        heading("ROMs", nullptr);
        lines(romLines);
        if (romMissing)
            y += textBlock(g,
                       "Put it in your ROM folder, loose or in a zip (MAME's sets work as they are). Any file name will do.",
                       mono(12.0f), colours::inkSoft, 16.0f, y, 600.0f)
                 + 14.0f;
    }

    const auto& art = info->artwork;
    if (art.packFile.isNotEmpty())
    {
        // A button row is reserved only when there are places, which is also when the constructor
        // makes showPlacesButton visible.
        heading("Artwork", art.places.empty() ? nullptr : &artworkRowY);
        // The text before the first space, or the whole name when it has none.
        const auto first = info->name.upToFirstOccurrenceOf(" ", false, false);
        juce::String text;
        if (!art.places.empty())
        {
            text = first + "'s logo and model names aren't included. Put an SVG or PNG of your own for each place "
                   + (art.prefix.isNotEmpty()
                          ? juce::String("anywhere in your ROM folder, named as below.")
                          : "where it says (artwork/" + art.packFile.upToLastOccurrenceOf(".", false, false)
                                + ".zip with the same files works too).")
                   + " It's drawn as it looks, fitted to the place; transparent parts show the panel."
                   + (art.pixelsPerMm > 0.0f ? " The pixel sizes keep a PNG sharp in the largest window." : "");
        }
        else
        {
            text = first + "'s logo and model names aren't included: they come from " + art.packFile
                   + " in your ROM folder, if you have one.";
        }
        y += textBlock(g, text, mono(12.0f), colours::inkSoft, 16.0f, y, 600.0f) + 12.0f;
        lines(artLines);
    }

    // Recorded even without a message, and always after everything above has been measured.
    messageY = int(y);
    if (message.isNotEmpty())
        y += textBlock(g, message, mono(12.0f), failed ? colours::warn : colours::ok, 16.0f, y, 600.0f) + 4.0f;

    return int(std::ceil(y)) + 8;
}

// Places the folder row from the right edge leftwards, so Rescan keeps its width longest and Show
// gives way first. With Rescan at 80 px, r is 512; a 90 px Change then spans 438 to 528, 8 px
// short of Rescan at 536.
void RomsPopover::resized()
{
    const int wR = juce::jmin(600, rescanButton.naturalWidth());
    rescanButton.setBounds(616 - wR, folderRowY, wR, 28);
    int r = juce::jmax(0, 600 - wR - 8);
    const int wC = juce::jmin(r, changeButton.naturalWidth());
    changeButton.setBounds(16 + r - wC, folderRowY, wC, 28);
    r -= wC;
    // Takes the gap only as far as there is room, so r never falls below zero and Show shrinks to
    // nothing instead.
    r -= juce::jmin(8, r);
    const int wS = juce::jmin(r, showButton.naturalWidth());
    showButton.setBounds(16 + r - wS, folderRowY, wS, 28);
    const int wP = showPlacesButton.naturalWidth();
    showPlacesButton.setBounds(616 - wP, artworkRowY, wP, 28);
}

// Searches the folder again. With nothing missing only the popover's own search runs; with a ROM
// missing the processor tries first to rebuild the machine.
void RomsPopover::rescan()
{
    if (info == nullptr)
        return;
    // A copy, because a successful reload changes the processor's list, and the answer has to name
    // what was missing before.
    const auto before = processor.missing;
    juce::StringArray names;
    for (const auto& s : before)
        names.add(s.file);
    if (before.empty())
    {
        searchThen([this, names](const Found& found) { rescanned(names, found); });
        return;
    }
    // A ROM of the running machine is missing: the host processor searches for it and makes the
    // machine anew when it is there; the popover's own search follows when it is not.
    const auto folder = romfolder::location(info->id);
    showSearching(folder);
    juce::Component::SafePointer<RomsPopover> safe(this);
    processor.searchThen(*info, folder, before.size(), [safe, before, names](PelkoProcessor::FolderFound found) {
        if (safe == nullptr)
            return;
        auto& self = *safe;
        // The reload is tried only if the machine is still the one this popover was opened for.
        // When it is not, or the reload fails, the popover's own search below explains what the
        // folder holds.
        if (self.processor.currentInfo == self.info && self.processor.reloadWithRoms(std::move(found)))
        {
            const auto& m = before.front();
            // Read after the reload: an empty list now means that every ROM is in, while a partial
            // find only says the machine has reloaded.
            const bool all = self.processor.missing.empty();
            if (self.flash)
                self.flash(m.label + " found. " + (all ? "The full " : "") + self.info->name
                           + (all ? " is running" : " has reloaded") + "; your settings are kept."
                           + (self.folderNote.isNotEmpty() ? " " + self.folderNote : juce::String()));
            // The flash has already carried the message outside, so the box can close. Nothing
            // touches self after this, since closing can end the popover.
            if (auto* box = self.findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();
            return;
        }
        self.searchThen([&self, names](const Found& f) { self.rescanned(names, f); });
    });
}

// Whether the running machine was made from other bytes than the folder now holds for this ROM.
// False also means that it can't be told: another machine is current, the ROM wasn't found, or the
// machine has no line for it.
bool RomsPopover::runsAnother(const RomSpec& rom, const Found& found) const
{
    const auto digest = found.digests.find(rom.file);
    if (processor.currentInfo != info || digest == found.digests.end())
        return false;
    // Lines have the form of file name, space, digest. The space in the key keeps "a.bin" from
    // matching a line for "a.bin2". A line "a.bin 12ab" against a folder digest of "34cd" gives
    // true.
    const auto key = rom.file + " ";
    for (const auto& line : juce::StringArray::fromLines(processor.romContents))
        if (line.startsWith(key))
            return line != key + digest->second;
    return false;
}

// Scrolls an enclosing viewport to the message. With messageY 500, a height of 560 and a view of
// 300, the position is min(500, 260) = 260, which shows the end of the content. At a height of 900
// it is 500, the top of the message.
void RomsPopover::revealMessage()
{
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr || message.isEmpty())
        return;
    // The whole line when it fits, else its top.
    viewport->setViewPosition(0, juce::jmax(0, juce::jmin(messageY, getHeight() - viewport->getViewHeight())));
}

// Words the answer to a rescan and sets its colour. It does not lay anything out: searchThen calls
// it just before show, which does.
void RomsPopover::rescanned(const juce::StringArray& missingBefore, const Found& found)
{
    // Artwork is taken over whatever became of the ROMs, and the result feeds the wording in each
    // branch below.
    const bool changed = processor.reloadArtwork(found.artwork);
    failed = false;
    // Asks searchThen to scroll to the message once it has been laid out.
    answered = true;
    const auto gone = found.folderMissing ? " " + missingFolderText(found.folder) : juce::String();
    if (missingBefore.isEmpty())
    {
        // The running machine keeps the images it was made from: say so when the folder now holds
        // others, or none.
        const RomSpec* lost = nullptr;
        const RomSpec* other = nullptr;
        for (const auto& s : info->roms)
        {
            const auto bytes = found.set.data.find(s.file);
            if (bytes == found.set.data.end())
            {
                // A missing optional ROM is no loss, as the machine can start without it. Just the
                // first required one is named.
                if (!s.optional && lost == nullptr)
                    lost = &s;
            }
            else if (other == nullptr && runsAnother(s, found))
            {
                other = &s;
            }
        }
        const auto artworkToo = changed ? juce::String(" The panel has the artwork above.") : juce::String();
        // A lost ROM outranks a changed one, because it keeps the machine from starting next time,
        // while a changed one only waits for a reset.
        if (lost != nullptr)
        {
            message = "The " + lost->label + " isn't in that folder." + gone + " The running " + info->name
                      + " keeps the one it started with; it starts next time only when the folder has it." + artworkToo;
            failed = true;
        }
        else if (other != nullptr)
        {
            message = "That folder holds another " + other->label + " (" + shortPath(found.set.sources.at(other->file))
                      + "). The running " + info->name
                      + " keeps the one it started with until it is reset (State) or started again." + artworkToo;
            failed = true;
        }
        else
        {
            message = kTick + " "
                      + (changed ? "Read again: the panel has the artwork above." : "Read again: nothing has changed.");
        }
    }
    else
    {
        message = "Not found yet: " + missingBefore.joinIntoString(", ") + " isn't in that folder." + gone
                  + (changed ? " The artwork is read again." : "");
        failed = true;
    }
    // Left by chooseFolder when the new location could not be stored. It is added to whatever the
    // search found, turns even a good result into a warning, and is cleared so that the next
    // rescan doesn't repeat it.
    if (folderNote.isNotEmpty())
    {
        message += " " + folderNote;
        failed = true;
        folderNote.clear();
    }
}

void RomsPopover::chooseFolder()
{
    if (info == nullptr)
        return;
    juce::Component::SafePointer<RomsPopover> safe(this);
    chooseRomFolder(chooser, romfolder::location(info->id), [safe](const juce::File& result) {
        if (safe == nullptr)
            return;
        // A failure to store the choice is kept for the answer instead of stopping here, and the
        // rescan follows either way.
        safe->folderNote = moveRomFolder(*safe->info, result) ? juce::String() : juce::String(kRomFolderNotStored);
        safe->rescan();
    });
}

// Opens nothing when the folder is missing and may not be created, that is, when it isn't the
// default one.
void RomsPopover::showFolder()
{
    if (info == nullptr)
        return;
    const auto folder = romfolder::location(info->id);
    if (ensureRomFolder(folder))
        open(OpenHow::document, folder.getFullPathName());
}

// Opens the folder for the artwork files, creating it if need be.
void RomsPopover::showPlaces()
{
    if (info == nullptr)
        return;
    const auto folder = romfolder::location(info->id);
    const auto places = romfolder::placeFolder(folder, info->artwork);
    // With a prefix the files may go straight into the ROM folder, so a separate folder is not
    // created for them and the ROM folder is opened instead.
    if (info->artwork.prefix.isNotEmpty() && !places.isDirectory())
    {
        showFolder();
        return;
    }
    // createDirectory makes missing parents too, so without this test it would bring back a chosen
    // ROM folder that has gone. Only an existing folder or the absent default may be built upon.
    if (folder.isDirectory() || (!folder.exists() && isDefaultFolder(folder)))
        if (places.createDirectory().wasOk() && places.isDirectory())
            open(OpenHow::document, places.getFullPathName());
}

// The content is owned here, so the viewport gets it with false and must not delete it. Listening
// to the content lets the wrapper follow when a popover's fit changes its height.
Scroller::Scroller(std::unique_ptr<juce::Component> c, int max) : content(std::move(c)), maxHeight(max)
{
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    addAndMakeVisible(viewport);
    content->addComponentListener(this);
    fitToContent();
}

Scroller::~Scroller()
{
    // Both ties are cut while the content still exists, so neither the listener list nor the
    // viewport is left pointing at a deleted component.
    content->removeComponentListener(this);
    viewport.setViewedComponent(nullptr, false);
}

// The width grows by the 8 px scroll bar only when it is needed, so the content is never covered.
// With a limit of 400, content of 632 x 500 gives 640 x 400, and 632 x 300 stays as it is.
void Scroller::fitToContent()
{
    const int h = content->getHeight();
    setSize(content->getWidth() + (h > maxHeight ? 8 : 0), juce::jmin(h, maxHeight));
}

void Scroller::resized()
{
    viewport.setBounds(getLocalBounds());
}

void Scroller::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // Scrolling moves the content without resizing it, and that must not change the wrapper's
    // size.
    if (wasResized)
        fitToContent();
}
}
