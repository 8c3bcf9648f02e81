#include "editor/StringView.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

StringView::StringView (TovalinViolinProcessor& p) : processor (&p) {}

} // namespace tovalin
