// The watch link at launch and the create-entry intent's types.

#include "platform/LocalSocketWatchLink.h"
#include "platform/UiTestHelpers.h"
#include "platform/WatchLink.h"
#include "shell/CreateEntryIntent.h"
#include "shell/ui/AppDelegate.h"

#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Checks that a launch connects the app delegate to the watch link and that the link lets go of it
// afterwards, then the conversions of the create-entry intent. The recording backend stands in for
// a watch: it counts activations and counts as activated from the first one on. The registered
// backend is global and held by pointer, so a test registers null again before its own backend
// goes out of scope. A second test uses the real socket link to see a deactivation answered by a
// new activation.
struct RecordingWatchBackend : WatchLink::Backend {
    bool supported = true;
    QList<WatchLink::Delegate*> delegates;
    int activations = 0;
    bool isSupported() const override { return supported; }
    // Appends instead of overwriting, so a delegate set twice shows up as a second entry.
    void setDelegate(WatchLink::Delegate* delegate) override { delegates << delegate; }
    void activate() override { ++activations; }
    WatchLink::ActivationState activationState() const override {
        return activations ? WatchLink::ActivationState::activated : WatchLink::ActivationState::notActivated;
    }
};

TEST(AppDelegateWatchLink, LaunchSetsTheDelegateAndActivatesOnceWhenSupported) {
    // "registered" and "supported" arrange the case, "activated" is the expected outcome. In "no
    // backend" the object would report support, but it is not registered, so it must stay
    // untouched.
    const struct {
        const char* name;
        bool registered;
        bool supported;
        bool activated;
    } cases[] = {{"no backend", false, true, false},
                 {"backend without a watch", true, false, false},
                 {"supported", true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWatchBackend backend;
        backend.supported = c.supported;
        WatchLink::registerBackend(c.registered ? &backend : nullptr);
        // Drops whatever the registration itself handed to the backend, so the list holds just
        // what the launch does.
        backend.delegates.clear();
        {
            // The inner block ends the delegate's life before the check after it, which expects
            // the link to hold no delegate any more.
            AppDelegate delegate;
            EXPECT_TRUE(delegate.willFinishLaunching());
            EXPECT_EQ(backend.activations, c.activated ? 1 : 0);
            if (c.activated) {
                // Comparing the whole list also proves that the delegate was set once.
                EXPECT_EQ(backend.delegates, QList<WatchLink::Delegate*>{&delegate});
                EXPECT_EQ(WatchLink::defaultLink().delegate(), &delegate);
                EXPECT_EQ(WatchLink::defaultLink().activationState(), WatchLink::ActivationState::activated);
            } else {
                EXPECT_TRUE(backend.delegates.isEmpty());
            }
        }
        EXPECT_EQ(WatchLink::defaultLink().delegate(), nullptr);
        WatchLink::registerBackend(nullptr);
    }
    // With no backend registered, the link still answers: unsupported and not activated.
    EXPECT_FALSE(WatchLink::isSupported());
    EXPECT_EQ(WatchLink::defaultLink().activationState(), WatchLink::ActivationState::notActivated);
}

// A link that stops listening is activated again at once.
TEST(AppDelegateWatchLink, DeactivatedLinkListensAgain) {
    // A fresh directory keeps the socket apart from that of a running program. The link is
    // declared outside the block, so it outlives the delegate.
    LocalSocketWatchLink link(testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor"));
    WatchLink::registerBackend(&link);
    {
        AppDelegate delegate;
        delegate.willFinishLaunching();
        ASSERT_EQ(link.activationState(), WatchLink::ActivationState::activated);
        EXPECT_TRUE(WatchLink::isPaired());
        EXPECT_TRUE(WatchLink::isWatchAppInstalled());
        // No events are pumped between this call and the next check, so the delegate must have
        // activated the link again before deactivate() returns.
        link.deactivate(QStringLiteral("the listener failed"));
        EXPECT_EQ(link.activationState(), WatchLink::ActivationState::activated);
        // The socket on disk shows that the link really listens, beyond what its state says.
        EXPECT_TRUE(QFileInfo::exists(link.socketPath()));
    }
    WatchLink::registerBackend(nullptr);
}

TEST(CreateEntryIntentTypes, ResponseCodesAndInteractions) {
    // The codes run from 0 to 6 without a gap and keep their numbers; 7 and -1, just outside, give
    // no value.
    for (int raw = 0; raw <= 6; ++raw) {
        const auto code = createEntryIntentResponseCode(raw);
        ASSERT_TRUE(code.has_value()) << raw;
        EXPECT_EQ(static_cast<int>(*code), raw);
    }
    EXPECT_FALSE(createEntryIntentResponseCode(7).has_value());
    EXPECT_FALSE(createEntryIntentResponseCode(-1).has_value());

    EXPECT_EQ(CreateEntryIntentResponse().code, CreateEntryIntentResponseCode::unspecified);
    EXPECT_FALSE(CreateEntryIntentResponse().userActivity.has_value());
    const CreateEntryIntentResponse response(CreateEntryIntentResponseCode::failureRequiringAppLaunch,
                                             UserActivity{QStringLiteral("CreateEntryIntent"), std::nullopt, {}});
    // Pins the number as well as the name, since the code is also made from a raw integer.
    EXPECT_EQ(static_cast<int>(response.code), 6);
    ASSERT_TRUE(response.userActivity.has_value());
    EXPECT_EQ(response.userActivity->activityType, QStringLiteral("CreateEntryIntent"));

    CreateEntryIntent intent;
    EXPECT_FALSE(intent.contents.has_value());
    intent.contents = QStringLiteral("Dear diary");
    // Packs the intent into an interaction and reads it back; the contents must survive. An
    // interaction of another type, as below, gives no intent at all.
    const auto back = CreateEntryIntent::from(intent.interaction());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->contents, intent.contents);
    EXPECT_FALSE(CreateEntryIntent::from(Interaction{QStringLiteral("CreateNoteIntent"), {}}).has_value());
}

}  // namespace
