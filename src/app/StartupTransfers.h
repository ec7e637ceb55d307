#pragma once

class QuitSignals;

// Finishes the journal transfers an earlier run left (at every start,
// before anything lists journals). When there is work to do, the work runs
// off the main thread and a window shows its progress meanwhile, so the
// program answers throughout. A quit signal meanwhile ends the program at
// once: a transfer is safe to stop at any point and the next start goes on.
void finishTransfersShowingProgress(QuitSignals& quitSignals);
