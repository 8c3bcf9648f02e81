#include "editor/SettingsPage.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

SettingsPage::SettingsPage (TovalinViolinProcessor&) {}

} // namespace tovalin
