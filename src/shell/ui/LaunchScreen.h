#pragma once

class QString;
class ViewController;

// What the rest of the application asks of the root launch screen. The launch
// screen implements it and registers itself with
// VCManager::setLaunchViewController() when its view loads; registering none
// takes it away again. Main thread.
class LaunchScreen {
public:
    virtual ~LaunchScreen() = default;

    // The first-launch tasks have run (until then nothing may authenticate).
    virtual bool firstLaunchComplete() const = 0;
    // Runs the launch sequence: authenticate, or open the current journal.
    virtual void prepareAndOpenJournal() = 0;
    // Runs the launch sequence for this journal, whichever journal it would
    // pick by itself: a journal closed only to take up new settings.
    virtual void reopenJournal(const QString& group) {
        (void)group;
        prepareAndOpenJournal();
    }
    // Opens the journal picker over the launch screen.
    virtual void showJournalPicker() = 0;
    // Ends the loading state after the journal picker closed without a choice.
    virtual void stopLoading() = 0;

    // The registered launch screen when it implements this interface; none
    // until one is registered.
    static LaunchScreen* registered();
    // The interface of a screen, none when it does not implement it.
    static LaunchScreen* of(ViewController* controller);
};
