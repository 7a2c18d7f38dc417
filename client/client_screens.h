#pragma once
// Installs the report forms and the staff-message list as the screens the
// main window and the settings menu open (client/forms/upper_screens.h).
// The program calls it once before the main window is shown; tests of the
// whole client call it too.

namespace varnel {

void installClientScreens();

}  // namespace varnel
