// A person who asks for a new entry and types at once finds every character
// in the new entry, in order: on a real X display (a private Xvfb, Qt's xcb
// platform) with key events from the X server, one every 10 ms, the first
// 0 ms after the request. Also a second entry started at once after the first,
// while the first is being saved and the pages slide, and on a busy machine.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "platform/ui/TypeAhead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kDefault = QStringLiteral("Default");
const std::string kFirst = "Charlie N only. Every key, typed at once, lands in order!";
const std::string kSecond = "Then a second entry, begun at once: not one key lost.";
const std::string kWord = "lighthouse keeper";
constexpr int kGapMs = 10;

// Steps of a person who presses Ctrl+N and types `text`, from `atMs` on.
std::vector<Step> newEntryTyping(const std::string& text, int atMs) {
    std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, atMs}};
    for (const Step& key : XTestKeyboard::typing(text, atMs, kGapMs)) steps.push_back(key);
    return steps;
}

class TypingChildPhase : public XChildPhase {
protected:
    // An empty journal listed, its window holding the X keyboard.
    void startFocused() {
        start();
        ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never became ready";
        // No window manager on the private display gives the window the keys.
        activateFront();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
        ASSERT_TRUE(entryFolders(kDefault).isEmpty());
    }

    // The text files of the journal's entries, oldest entry first.
    static QStringList entryTextsOnDisk() {
        QList<std::pair<double, QString>> entries;
        for (const QString& folder : entryFolders(kDefault)) {
            const QJsonObject info =
                QJsonDocument::fromJson(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json"))).object();
            entries.append({info.value(QStringLiteral("dateSecFrom1970")).toDouble(),
                            QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")))});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList texts;
        for (const auto& entry : entries) texts.append(entry.second);
        return texts;
    }

    // Waits for the autosave to write what was typed, character for character.
    static void expectOnDisk(const QStringList& expected) {
        QStringList texts;
        const bool written = waitUntil([&] { return (texts = entryTextsOnDisk()) == expected; }, 20000);
        EXPECT_TRUE(written) << "on disk:\n  \"" << texts.join(QStringLiteral("\"\n  \"")).toStdString()
                             << "\"\ntyped:\n  \"" << expected.join(QStringLiteral("\"\n  \"")).toStdString() << "\"";
    }
};

TEST_F(TypingChildPhase, RightAfterCtrlN) {
    ASSERT_NO_FATAL_FAILURE(startFocused());
    ASSERT_NO_FATAL_FAILURE(play(newEntryTyping(kFirst, 0)));
    expectOnDisk({QString::fromStdString(kFirst)});
}

TEST_F(TypingChildPhase, RightAfterTheAddButton) {
    ASSERT_NO_FATAL_FAILURE(startFocused());
    QWidget* add = waitForVisible(QStringLiteral("Add New Entry"));
    ASSERT_NE(add, nullptr);
    const QPoint centre = add->mapToGlobal(add->rect().center());
    std::vector<Step> steps{Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}};
    for (const Step& key : XTestKeyboard::typing(kFirst, 0, kGapMs)) steps.push_back(key);
    ASSERT_NO_FATAL_FAILURE(play(steps));
    expectOnDisk({QString::fromStdString(kFirst)});
}

// The second Ctrl+N comes while the first entry is still being saved and its
// page slides in; the second's keys follow without a pause.
TEST_F(TypingChildPhase, ASecondEntryAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startFocused());
    std::vector<Step> steps = newEntryTyping(kFirst, 0);
    for (const Step& key : newEntryTyping(kSecond, steps.back().atMs + kGapMs)) steps.push_back(key);
    ASSERT_NO_FATAL_FAILURE(play(steps));
    expectOnDisk({QString::fromStdString(kFirst), QString::fromStdString(kSecond)});
}

// Every core busy with other work while the keys come.
TEST_F(TypingChildPhase, OnABusyMachine) {
    ASSERT_NO_FATAL_FAILURE(startFocused());
    std::optional<BusyCores> busy(std::in_place);
    std::vector<Step> steps = newEntryTyping(kFirst, 0);
    for (const Step& key : newEntryTyping(kSecond, steps.back().atMs + kGapMs)) steps.push_back(key);
    play(steps);
    busy.reset();
    expectOnDisk({QString::fromStdString(kFirst), QString::fromStdString(kSecond)});
}

// The cover's + makes an entry without opening it: nothing waits for a
// page, so Ctrl+F and a word right after it land the word in the search
// field as they are typed, and the entry stays empty.
TEST_F(TypingChildPhase, RightAfterTheCoversAdd) {
    ASSERT_NO_FATAL_FAILURE(startFocused());
    QWidget* add = waitForVisible(QStringLiteral("Add Entry"));
    ASSERT_NE(add, nullptr) << "the cover shows no +";
    QLineEdit* search = timeline()->searchBar();
    const QPoint centre = add->mapToGlobal(add->rect().center());
    std::vector<Step> steps{Step{Step::Kind::click, 0, centre.x(), centre.y(), 0},
                            Step{Step::Kind::chord, 'f', 0, 0, kGapMs}};
    for (const Step& key : XTestKeyboard::typing(kWord, 2 * kGapMs, kGapMs)) steps.push_back(key);
    QElapsedTimer sent;
    sent.start();
    ASSERT_NO_FATAL_FAILURE(play(steps));
    const qint64 playedMs = sent.elapsed();
    // No page is on its way: nothing holds the keys typed after the click.
    EXPECT_FALSE(TypeAhead::holding()) << "the keys wait for an editor that never comes";
    ASSERT_TRUE(waitUntil([&] { return search->text().size() >= int(kWord.size()); }, 20000))
        << "characters lost after the cover's +: " << kWord.size() - search->text().size() << " of " << kWord.size()
        << " (the field holds \"" << search->text().toStdString() << "\")";
    // Landed as typed, not when a hold for a page that never comes gave them back.
    EXPECT_LT(sent.elapsed() - playedMs, qint64(TypeAhead::kGiveBackMs))
        << "the keyboard was dead for " << sent.elapsed() - playedMs << " ms after the keys were sent";
    EXPECT_EQ(search->text(), QString::fromStdString(kWord));
    EXPECT_TRUE(search->hasFocus());
    // The entry was made and left as it was: nothing typed went into it.
    ASSERT_EQ(entryFolders(kDefault).size(), 1);
    EXPECT_TRUE(entryTextsOnDisk().value(0).isEmpty()) << entryTextsOnDisk().value(0).toStdString();
}

class TypingFlowTest : public AppFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypingFlowTest, EveryKeyLandsInTheNewEntry) {
    // Each road starts on an empty journal.
    removeAllJournals();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    runChildTest(childPhaseEnvironment(QStringLiteral("typing"), display.name()),
                 QStringLiteral("TypingChildPhase.") + QString::fromLatin1(GetParam()), 240000);
}

INSTANTIATE_TEST_SUITE_P(Roads, TypingFlowTest,
                         ::testing::Values("RightAfterCtrlN", "RightAfterTheAddButton", "ASecondEntryAtOnce",
                                           "OnABusyMachine", "RightAfterTheCoversAdd"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
