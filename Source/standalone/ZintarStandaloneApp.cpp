// The Standalone program: the framework's stand-alone window and application, with one change. Its
// Options menu loads a saved state through the instrument's own reader, which refuses at once what
// is not a regular file (a named pipe would block the program for good, a device never end) and
// says why a file could not be loaded.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/PluginProcessor.h"

namespace
{
// The framework's Options menu, items and numbers unchanged.
enum MenuItem
{
    // Numbering starts at 1 because showMenuAsync reports 0 when the menu is dismissed without a
    // choice; handleMenuResult reads these same numbers.
    audioSettings = 1,
    saveState,
    loadState,
    resetState
};

class ZintarStandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

private:
    // Kept as a member so the chooser outlives askForStateFile while its asynchronous dialog is
    // open; a new request replaces it.
    std::unique_ptr<juce::FileChooser> stateChooser;

    // The Options button.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (saveState, TRANS ("Save current state..."));
        m.addItem (loadState, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (resetState, TRANS ("Reset to default state"));
        // The SafePointer turns null if the window is deleted before the user chooses, so a late
        // answer does nothing.
        m.showMenuAsync (juce::PopupMenu::Options(), [safe = SafePointer<ZintarStandaloneWindow> (this)] (int result) {
            if (safe != nullptr)
                safe->menuItemChosen (result);
        });
    }

    // Every other result, including 0 from a dismissed menu, goes to the framework's handler.
    void menuItemChosen (int result)
    {
        // A state is loaded through our reader, which takes regular files only; the rest is the
        // framework's own.
        if (result == loadState)
            askForStateFile();
        else
            handleMenuResult (result);
    }

    void askForStateFile()
    {
        // The dialog opens at the file the holder last remembered.
        stateChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), pluginHolder->getLastFile());
        stateChooser->launchAsync (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [safe = SafePointer<ZintarStandaloneWindow> (this)] (const juce::FileChooser& chooser) {
                // A cancelled dialog gives an empty File, so nothing is loaded or remembered.
                if (safe != nullptr && chooser.getResult() != juce::File())
                    safe->loadStateFrom (chooser);
            });
    }

    void loadStateFrom (const juce::FileChooser& chooser)
    {
        // Remembered before loading, so the next dialog starts there even when this load fails.
        pluginHolder->setLastFile (chooser);
        // The cast gives null when the holder's processor is not a ZintarProcessor; a failed
        // result is made instead, so the user still gets a message.
        auto* processor = dynamic_cast<ZintarProcessor*> (getAudioProcessor());
        const auto loaded = processor != nullptr ? processor->loadStateFile (chooser.getResult())
                                                 : juce::Result::fail ("There is no instrument to load into.");
        // Only failures are shown; a successful load is silent.
        if (loaded.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    TRANS ("Error whilst loading"), loaded.getErrorMessage());
    }
};

class ZintarStandaloneApp final : public juce::JUCEApplication
{
public:
    // Storage is set up before initialise asks for the user settings; on Linux and BSD they go
    // under ~/.config.
    ZintarStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The false leaves the settings owned by appProperties rather than by the window.
        mainWindow = std::make_unique<ZintarStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // The window goes before saveIfNeeded, so anything it writes to the settings while closing
        // is included in the save.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // The state is saved first; if any modal component, such as an open chooser or alert, had to
    // be cancelled, the quit request is repeated after 100 ms until none remain, and only then
    // does the program quit.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<ZintarStandaloneWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework calls this factory to create the application; the declaration above gives it a
// prior prototype.
juce::JUCEApplicationBase* juce_CreateApplication() { return new ZintarStandaloneApp(); }
