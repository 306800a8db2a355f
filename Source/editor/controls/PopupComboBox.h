#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A combo box that says when it is about to show its list, so that the window can prepare for the
// popup (see PopupClickShield).
class PopupComboBox : public juce::ComboBox
{
public:
    std::function<void()> onListShowing;

    void showPopup() override
    {
        if (onListShowing != nullptr)
            onListShowing();
        juce::ComboBox::showPopup();
    }
};
