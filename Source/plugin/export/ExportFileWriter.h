#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace qz
{
// What a drag-out render hands back to the chip that asked for it.
struct RenderResult
{
    juce::File file;    // the finished file; empty when no file was made
    juce::String error; // why a file that should exist could not be written; empty otherwise

    bool failed() const noexcept { return error.isNotEmpty(); }
};

// Names the file a render writes, given its extension with the dot (".mid", ".wav"). The renders
// use the processor's export folder unless a caller (a test, a tool) points them elsewhere.
using ExportNamer = std::function<juce::File (const juce::String& extension)>;

// Writes an export so that the name only ever shows a complete file: the bytes go to a hidden
// sibling first, which replaces the target once everything was written and read back at the
// expected size; on any failure the sibling is deleted and the target left untouched.
//
// `write` receives the open stream and must close it (destroy it, or hand it to a writer that it
// destroys) before returning. It returns the size the finished file must have, or -1 when a write
// failed.
using ExportStreamWriter = std::function<juce::int64 (std::unique_ptr<juce::FileOutputStream> stream)>;

// `whyNoTarget` says why there is no target when `target` is empty (the export folder's problem).
RenderResult writeExportFile (const juce::File& target, const juce::String& whyNoTarget, int bufferSize,
                              const ExportStreamWriter& write);

} // namespace qz
