#include "editor/presets/PresetStore.h"

#include "plugin/PluginProcessor.h"
#include "plugin/state/StateText.h"
#include "plugin/state/UserFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qz
{
namespace
{
// A child built from its path text: File::getChildFile would read a leading "~" as someone's
// home folder and "../" as the parent.
juce::File childOf (const juce::File& dir, const juce::String& leaf)
{
    if (leaf.isEmpty() || leaf.containsChar ('/') || leaf == "." || leaf == "..")
        return {};
    const juce::File file (dir.getFullPathName() + juce::File::getSeparatorString() + leaf);
    return (file.getParentDirectory() == dir && file.getFileName() == leaf) ? file : juce::File();
}

// The hidden file a preset is written to before it replaces the old one. Its own suffix keeps it
// out of the list should it ever be left behind; its name is short, as the preset's may already
// take all the bytes a file name can have.
juce::File temporaryFor (const juce::File& target)
{
    return target.getParentDirectory().getNonexistentChildFile (".preset-saving", ".tmp", false);
}

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

// The file-name limit of common file systems, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
// A dot this close to the end of a name that is too long starts an ending that is kept.
constexpr int kKeptEndingLength = 12;

bool fits (const juce::String& name)
{
    return name.length() <= PresetStore::kMaxNameLength
           && name.getNumBytesAsUTF8() + std::strlen (PresetStore::extension) <= kMaxFileNameBytes;
}

// Characters a name never holds, since they would make a listed name show differently from its
// file: control characters, bidirectional controls, the line and paragraph separators, and the
// invisible zero-width space and byte-order mark.
bool isInvisibleOrControl (juce::juce_wchar c)
{
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const bool bidi =
        c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    const bool invisible = c == 0x200b || c == 0x2028 || c == 0x2029 || c == 0xfeff;
    return control || bidi || invisible;
}

bool holdsInvisibleOrControl (const juce::String& name)
{
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (isInvisibleOrControl (p.getAndAdvance()))
            return true;
    return false;
}

// The characters the framework's legal file names drop, compared as whole characters.
constexpr std::u32string_view kNotInFileNames = U"\"#@,;:<>*^|?\\/";

// What a stored name leaves out.
bool isLeftOutOfNames (juce::juce_wchar c)
{
    return isInvisibleOrControl (c) || kNotInFileNames.find (static_cast<char32_t> (c)) != std::u32string_view::npos;
}

// Spaces of every width, the no-break ones included: a name never starts or ends with one.
bool isSpace (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c) || c == 0x00a0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
           || c == 0x202f || c == 0x205f || c == 0x3000;
}

constexpr juce::juce_wchar kZeroWidthJoiner = 0x200d;

// Without spaces at either end, and without a joiner at the end, which would join nothing.
juce::String tidyEnds (const juce::String& name)
{
    int start = 0, end = name.length();
    while (start < end && isSpace (name[start]))
        ++start;
    while (end > start && (isSpace (name[end - 1]) || name[end - 1] == kZeroWidthJoiner))
        --end;
    return name.substring (start, end);
}

// "." and ".." name the folder and its parent, and any name of dots alone would only be a hidden
// file: such a name says nothing.
bool onlyDots (const juce::String& name) { return name.isNotEmpty() && name.containsOnly ("."); }
} // namespace

juce::File PresetStore::folder()
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Pelivorn")
                         .getChildFile ("ZINTAR")
                         .getChildFile ("Presets");
    if (! dir.isDirectory())
        dir.createDirectory();
    return dir;
}

bool PresetStore::isBlank (const juce::String& typed) { return tidyEnds (typed).isEmpty(); }

juce::String PresetStore::storedName (const juce::String& typed)
{
    juce::String kept;
    for (auto p = typed.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! isLeftOutOfNames (c))
            kept += c;
    kept = tidyEnds (kept);

    juce::String stored = kept;
    if (! fits (kept))
    {
        // Too long: keep a short ending after the last dot, as the framework's legal file names do.
        const int lastDot = kept.lastIndexOfChar ('.');
        if (lastDot > std::max (0, kept.length() - kKeptEndingLength))
        {
            const auto ending = kept.substring (lastDot);
            stored = tidyEnds (fittingStart (kept.substring (0, lastDot), ending)) + ending;
        }
        else
        {
            stored = tidyEnds (fittingStart (kept, {}));
        }
    }
    return onlyDots (stored) ? juce::String() : stored;
}

juce::String PresetStore::fittingStart (const juce::String& text, const juce::String& suffix)
{
    const auto suffixBytes = suffix.getNumBytesAsUTF8();
    const auto maxBytes = kMaxFileNameBytes - std::strlen (extension);
    juce::String start;
    size_t bytes = 0;
    int length = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++length)
    {
        const auto c = p.getAndAdvance();
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (length + 1 + suffix.length() > kMaxNameLength || bytes + suffixBytes > maxBytes)
            break;
        start += c;
    }
    return start;
}

juce::File PresetStore::fileFor (const juce::String& name)
{
    const auto legal = storedName (name);
    if (legal.isEmpty())
        return {};
    const auto dir = folder();
    if (! dir.isDirectory())
        return {};
    return childOf (dir, legal + extension);
}

juce::Result PresetStore::takenByOther (const juce::File& target)
{
    if (! target.exists() || target.existsAsFile())
        return juce::Result::ok();
    return juce::Result::fail ("The preset folder " + target.getParentDirectory().getFullPathName()
                               + " holds a folder or other item named " + quoted (target.getFileName())
                               + ", which is not a preset: it stays as it is. Please choose another name.");
}

juce::File PresetStore::listedFile (const juce::String& listedName)
{
    const auto dir = folder();
    if (! dir.isDirectory())
        return {};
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
        if (! fileName.endsWith (extension) || ! isPlainUserFile (file))
            continue;
        const auto name = fileName.dropLastCharacters (static_cast<int> (std::strlen (extension)));
        // A file whose name holds control or invisible characters was not saved here and could not
        // be shown as it is: it is not listed.
        if (name.isNotEmpty() && ! holdsInvisibleOrControl (name))
            result.add (name);
    }
    result.sortNatural();
    return result;
}

juce::Result PresetStore::write (const juce::String& name, const juce::ValueTree& state)
{
    const auto target = fileFor (name);
    if (target == juce::File())
        return juce::Result::fail (name.trim().isEmpty() || storedName (name).isEmpty()
                                       ? "The name " + quoted (name.trim()) + " has no characters a file name can hold."
                                       : "The preset folder " + folder().getFullPathName() + " could not be created.");
    const auto xml = state.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("There is no state to save.");

    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());

    if (const auto taken = takenByOther (target); taken.failed())
        return taken;
    const bool replacing = target.existsAsFile();
    const auto failed = juce::Result::fail (
        "The preset " + quoted (target.getFileNameWithoutExtension()) + " could not be written to "
        + target.getParentDirectory().getFullPathName() + "." + (replacing ? " The old preset is unchanged." : ""));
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
    if (temporary.getFile().getSize() != static_cast<juce::int64> (text.getDataSize()))
        return failed;
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
}

juce::ValueTree PresetStore::read (const juce::String& listedName, juce::String& error)
{
    const auto file = listedFile (listedName);
    const auto read = readUserFile (file, statetext::kMaxTextBytes);
    if (! read.ok())
    {
        error = "The preset " + quoted (listedName) + " "
                + (read.refusal == UserFileRefusal::tooLarge ? juce::String ("is too large to be a preset.")
                                                             : describe (read.refusal));
        return {};
    }

    const auto* data = static_cast<const char*> (read.bytes.getData());
    const auto size = read.bytes.getSize();
    juce::ValueTree state;
    if (size > 0 && statetext::isStrictUtf8 (data, size))
        state = ZintarProcessor::stateFromText (juce::String::fromUTF8 (data, static_cast<int> (size)));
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
    if (file == juce::File() || ! file.existsAsFile())
        return juce::Result::ok();
    return file.deleteFile() ? juce::Result::ok()
                             : juce::Result::fail ("The preset " + quoted (listedName) + " could not be deleted.");
}
} // namespace qz
