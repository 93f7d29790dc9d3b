// Saving the settings on request.

#include "view/MainComponent.h"

// Pushes the window's fields to the core first, so the save covers them; false means it failed.
bool MainComponent::saveGlobalSettings()
{
    pushChoices();
    const auto result = core.saveSettings();

    if (! result)
    {
        tellUser ("Error", result.reason);
        return false;
    }

    tellUser ("Settings saved.", {}, false);
    return true;
}
