// Papyrus natives on the class UI that reach ActionScript in an open menu: SetInt sets an integer
// variable of the menu's movie; InvokeInt and InvokeIntA call a function of it with integer
// arguments. All three do their work on the UI thread, through the host's UI task queue.
#pragma once

#include "papyrus.h"

namespace PapyrusUIFix {

// The Papyrus registration callback: registers the delegate's factory with the host's object
// registry (when the host gave an object interface), then binds SetInt, InvokeInt and InvokeIntA,
// in that order, without function flags. Always true; writes nothing to the log.
bool RegisterPapyrusFunctions(VMClassRegistry* registry);

}  // namespace PapyrusUIFix
