/*
 * Stores presets as XML files in a per-user application-data folder, one file per name. Names pass
 * through createLegalFileName, and every path is rebuilt from the folder and checked to be a
 * direct child of it. Writing goes to a hidden temporary file that replaces the target only after
 * a complete, size-checked write. Reading caps the size, requires strict UTF-8 and parses through
 * the processor's stateFromText. Failures come back as a juce::Result or as an error text worded
 * for the user.
 */
#include "PresetStore.h"

#include "plugin/PluginProcessor.h"
#include "plugin/StateText.h"

#include <cstring>

namespace qz
{
namespace
{
// A child built from its path text: File::getChildFile would read a leading "~" as someone's
// home folder and "../" as the parent.
juce::File childOf (const juce::File& dir, const juce::String& leaf)
{
    // Names that are empty, ".", ".." or contain a slash are refused outright with an empty File.
    if (leaf.isEmpty() || leaf.containsChar ('/') || leaf == "." || leaf == "..")
        return {};
    const juce::File file (dir.getFullPathName() + juce::File::getSeparatorString() + leaf);
    // The joined path must come back with the same parent and the same leaf. Any name that the
    // path handling would split or normalise differently yields an empty File.
    return (file.getParentDirectory() == dir && file.getFileName() == leaf) ? file : juce::File();
}

// The hidden file a preset is written to before it replaces the old one. Its own suffix keeps it
// out of the list should it ever be left behind.
juce::File temporaryFor (const juce::File& target)
{
    // The name comes out as ".<target file name>-saving.tmp", with a number added when that file
    // already exists.
    return target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "-saving", ".tmp", false);
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

juce::File PresetStore::folder()
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Pelivorn")
                         .getChildFile ("ZINTAR")
                         .getChildFile ("Presets");
    // A failed creation is not reported here; callers check isDirectory on the result.
    if (! dir.isDirectory())
        dir.createDirectory();
    return dir;
}

juce::String PresetStore::storedName (const juce::String& typed)
{
    // The result is trimmed again because removing illegal characters can expose spaces: ": x"
    // becomes " x" and then "x".
    return juce::File::createLegalFileName (typed.trim()).trim();
}

juce::File PresetStore::fileFor (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name.trim());
    if (legal.isEmpty())
        return {};
    const auto dir = folder();
    if (! dir.isDirectory())
        return {};
    return childOf (dir, legal + extension);
}

juce::File PresetStore::listedFile (const juce::String& listedName)
{
    const auto dir = folder();
    if (! dir.isDirectory())
        return {};
    // The listed name is used as it stands, since names() already returns each file's stored form.
    return childOf (dir, listedName + extension);
}

juce::StringArray PresetStore::names()
{
    juce::StringArray result;
    const auto dir = folder();
    if (! dir.isDirectory())
        return result;
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension))
    {
        // The framework's wildcard ignores letter case; a listed name must lead back to its file.
        const auto fileName = file.getFileName();
        if (! fileName.endsWith (extension) || ! file.existsAsFile())
            continue;
        // This drops the extension's length, so a file named only by the extension gives an empty
        // name and is skipped.
        const auto name = fileName.dropLastCharacters (static_cast<int> (std::strlen (extension)));
        if (name.isNotEmpty())
            result.add (name);
    }
    // Natural order puts "Pad 2" before "Pad 10".
    result.sortNatural();
    return result;
}

juce::Result PresetStore::write (const juce::String& name, const juce::ValueTree& state)
{
    const auto target = fileFor (name);
    // The message depends on the cause: either the name has nothing usable, or the folder could
    // not be made.
    if (target == juce::File())
        return juce::Result::fail (name.trim().isEmpty() || storedName (name).isEmpty()
                                       ? "The name " + quoted (name.trim()) + " has no characters a file name can hold."
                                       : "The preset folder " + folder().getFullPathName() + " could not be created.");
    const auto xml = state.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("There is no state to save.");

    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());

    const auto failed = juce::Result::fail ("The preset " + quoted (target.getFileNameWithoutExtension())
                                            + " could not be written to " + target.getParentDirectory().getFullPathName()
                                            + ". The old preset is unchanged.");
    juce::TemporaryFile temporary (target, temporaryFor (target));
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return failed;
        // The stream reports a short write only through write's result, not through its status.
        const bool written = out.write (text.getData(), text.getDataSize());
        out.flush();
        if (! written || out.getStatus().failed())
            return failed;
    }
    // The size is checked after the inner scope has closed the stream, so it is the final size on
    // disk.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (text.getDataSize()))
        return failed;
    // The target changes only here. The TemporaryFile deletes its own file when it goes out of
    // scope.
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

juce::ValueTree PresetStore::read (const juce::String& listedName, juce::String& error)
{
    const auto file = listedFile (listedName);
    // The error is set up front so every early failure returns a message. It is cleared only on
    // success.
    error = "The preset " + quoted (listedName) + " could not be read.";
    if (! file.existsAsFile())
        return {};

    // Checked before anything is read, and again on the bytes read, in case the file grows meanwhile.
    constexpr auto limit = statetext::kMaxTextBytes;
    if (file.getSize() > static_cast<juce::int64> (limit))
    {
        error = "The preset " + quoted (listedName) + " is too large to be a preset.";
        return {};
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock bytes;
    // Reading at most one byte past the limit is enough to detect an oversized file without
    // loading all of it.
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (limit + 1));
    if (bytes.getSize() > limit)
    {
        error = "The preset " + quoted (listedName) + " is too large to be a preset.";
        return {};
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    juce::ValueTree state;
    // An empty file, or bytes that are not strict UTF-8, leave the state invalid and fall through
    // to the damaged-preset error.
    if (bytes.getSize() > 0 && statetext::isStrictUtf8 (data, bytes.getSize()))
        state = ZintarProcessor::stateFromText (juce::String::fromUTF8 (data, static_cast<int> (bytes.getSize())));
    if (! state.isValid())
    {
        error = "The preset " + quoted (listedName) + " is not a ZINTAR preset or is damaged.";
        return {};
    }
    error.clear();
    return state;
}

juce::Result PresetStore::remove (const juce::String& listedName)
{
    const auto file = listedFile (listedName);
    // A preset that is already gone counts as removed.
    if (file == juce::File() || ! file.existsAsFile())
        return juce::Result::ok();
    return file.deleteFile() ? juce::Result::ok()
                             : juce::Result::fail ("The preset " + quoted (listedName) + " could not be deleted.");
}
} // namespace qz
