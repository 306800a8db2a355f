#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qz
{
// The user's preset files: one XML file of the instrument's whole state per preset, all in one
// folder per user. A preset's name is its file name without the extension.
//
// Every file this store touches is a direct child of the folder: names are turned into file names
// here and nowhere else, so no name can reach a file outside it.
struct PresetStore
{
    static constexpr const char* extension = ".zintar";
    // A stored name is at most this many characters, and at most 255 bytes with the extension.
    static constexpr int kMaxNameLength = 128;

    // The preset folder, created with any missing parents when it is not an existing folder.
    static juce::File folder();

    // The file a name is saved to: the trimmed name through the legal-file-name filter, plus the
    // extension. No file (File()) when nothing of the name is left or the folder cannot be made.
    static juce::File fileFor (const juce::String& name);

    // The names of the plain "*.zintar" files in the folder, in natural order.
    static juce::StringArray names();

    // The name a typed name is stored under (and listed as): without the characters a file name
    // cannot hold (" # @ , ; : < > * ^ | ? \ /), control characters, bidirectional controls and
    // invisible separators, without spaces (of any width) at its ends, cut on a character boundary
    // to the length limits above, never ending in a lone joiner. Empty when nothing usable is left,
    // also for "." and ".." (dots alone make no name).
    static juce::String storedName (const juce::String& typed);

    // Whether a typed name holds nothing but spaces (of any width): it counts as no name at all.
    static bool isBlank (const juce::String& typed);

    // The longest start of `text` that, followed by `suffix`, stays within the length limits.
    static juce::String fittingStart (const juce::String& text, const juce::String& suffix);

    // The file of a name as listed by names(), taken as it is (never filtered again, so "Song #2"
    // can never stand for "Song 2"). No file when the name could not have been listed.
    static juce::File listedFile (const juce::String& listedName);

    // Fails, saying why, when something that is not a preset file (a folder, say) already has the
    // file name `target`: saving would have to destroy it.
    static juce::Result takenByOther (const juce::File& target);

    // Writes a state as the preset of a name. The text goes to a temporary file in the folder,
    // which then replaces the old file in one step: a write that fails leaves the old preset as it was.
    static juce::Result write (const juce::String& name, const juce::ValueTree& state);

    // Reads the state of a listed preset with the same checks as a host's saved state. Invalid
    // when the file is missing, too large or not the instrument's state; `error` then says why.
    static juce::ValueTree read (const juce::String& listedName, juce::String& error);

    // Deletes a listed preset's file. A file already gone counts as deleted.
    static juce::Result remove (const juce::String& listedName);
};
} // namespace qz
