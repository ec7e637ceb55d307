#pragma once

#include <functional>
#include <optional>

// One beat of the activity heartbeat: stores the time under
// "applicationLastActiveTime" (the launch screen's crash prompt reads it);
// outside safe mode, re-styles the screens when the dark-mode decision differs
// from the one last applied (darkModeState, none before the first), then keeps
// the decision as it reads after re-styling. Main thread.
void appActivityHeartbeat(std::optional<bool>& darkModeState, const std::function<bool()>& shouldUseDarkMode,
                          const std::function<void()>& restyle);
