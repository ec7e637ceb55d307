#include "entrystore/EntryV3.h"

#include "core/Log.h"
#include "entrystore/DebugJournalGenerator.h"

#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// A lightweight stand-in for an entry: only what the date sort looks at.
class EntryV3::EntryDemo {
public:
    explicit EntryDemo(Date date) : date(date), timeInterval(date.timeIntervalSince1970()) {}

    Date date;
    double timeInterval;

    friend bool operator<(const EntryDemo& a, const EntryDemo& b) { return a.date < b.date; }
    friend bool operator==(const EntryDemo& a, const EntryDemo& b) { return a.date == b.date; }
};

namespace {

// Milliseconds with one decimal, cut toward zero: "12.0", "3.5".
QString millisecondsText(std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Scaling to tenths of a millisecond before the cut keeps one decimal: 0.00356 s gives 35.6,
    // cut to 35, then 3.5.
    const double tenths = std::trunc(seconds * 10000.0) / 10.0;
    QString text = QString::number(tenths, 'f', QLocale::FloatingPointShortest);
    // The shortest number form drops a zero fraction, so 12 ms arrives as "12" and gets its ".0"
    // here.
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace

void EntryV3::benchmark() {
    constexpr int count = 1000;
    print(QStringLiteral("[START ENTRY BENCHMARK]"));
    print(QStringLiteral("Init ") + QString::number(count) + QStringLiteral(" demo entries"));

    QRandomGenerator* random = QRandomGenerator::global();
    const auto makeDemo = [random] {
        // The upper bound is exclusive, so dates lie 1 to 10000 whole seconds ahead of now.
        return EntryDemo(Date::now().addingTimeInterval(double(random->bounded(1, 10001))));
    };

    std::vector<EntryDemo> demos;
    demos.reserve(count);
    for (int i = 0; i < count; ++i) demos.push_back(makeDemo());

    auto start = std::chrono::steady_clock::now();
    std::stable_sort(demos.begin(), demos.end());
    print(QStringLiteral("Full random, sort ") + QString::number(demos.size()) + QStringLiteral(" items, time: ") +
          millisecondsText(std::chrono::steady_clock::now() - start) + QStringLiteral("ms"));

    // Ten new random items (1000 / 100) go in front of the 1000 that the first run has just
    // sorted, giving 1010 items of which about 99% are in order. This has to follow the first
    // sort.
    std::vector<EntryDemo> mostlySorted;
    mostlySorted.reserve(demos.size() + count / 100);
    for (int i = 0; i < count / 100; ++i) mostlySorted.push_back(makeDemo());
    mostlySorted.insert(mostlySorted.end(), demos.begin(), demos.end());

    start = std::chrono::steady_clock::now();
    std::stable_sort(mostlySorted.begin(), mostlySorted.end());
    print(QStringLiteral("99% sorted, sort ") + QString::number(mostlySorted.size()) +
          QStringLiteral(" items, time: ") + millisecondsText(std::chrono::steady_clock::now() - start) +
          QStringLiteral("ms"));
    print(QStringLiteral("[END ENTRY BENCHMARK]"));
}

void EntryV3::generateLocalDebugGroupWithEntries() {
    const QString group = DebugJournalGenerator::makeGroupName();
    const QString localRoot = localRootURL();
    createGroup(group, localRoot);
    // The upper bound is exclusive here too: 500 to 5000 entries. The local root is passed to both
    // calls, so the journal is local even when the default storage is the cloud.
    DebugJournalGenerator::fill(group, int(QRandomGenerator::global()->bounded(500, 5001)), localRoot);
}
