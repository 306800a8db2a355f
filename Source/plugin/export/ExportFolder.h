#pragma once

#include <juce_core/juce_core.h>

// Where the drag-out renders write their files, how those files are named, and how the folder is
// kept from growing without bound.
//
// On Linux the system's temporary folder is shared by every user, who could read the exports or
// plant links in place of them. The folder lives instead in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache; $XDG_RUNTIME_DIR when there is no home), is owner-only (0700),
// and is opened, listed and pruned without following a symbolic link. Only files whose names this
// scheme makes are counted and pruned.
namespace qz
{
// The export folder's path (not created); an empty File when no location can be found.
juce::File exportFolderLocation();

// A path in `folder` where nothing but perhaps a folder exists yet, named
// "Zintar HH-MM-SS<extension>" (then "Zintar HH-MM-SS 2<extension>", 3, ...) from `now`'s local
// time of day, after pruning older exports of that extension: of 25 or more, those but the last
// 24 by name that are over an hour old; of 97 or more, all but the last 96. The folder is created
// when missing. An empty File when the folder is not a private folder of this user, and then
// `problem`, when given, says what failed and where.
juce::File nameExportFile (const juce::File& folder, const juce::String& extension, juce::Time now,
                           juce::String* problem = nullptr);

// Whether `fileName` is one that nameExportFile makes for `extension`.
bool isExportFileName (const juce::String& fileName, const juce::String& extension);
} // namespace qz
