/*
 * Gives tests a known locale, time zone and storage. IcuLocaleScope swaps ICU's process-wide
 * defaults and puts them back when it ends; dateAt reads a wall time in the zone in force at the
 * call, so a scope must be in place before dates are made. JournalTest resets the entry store's
 * process state around each test and installs a test cloud drive.
 */
#pragma once

#include "core/Date.h"
#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "support/TestEnvironment.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace searchtest {

// ICU's default locale and time zone for the span of a test.
class IcuLocaleScope {
public:
    // The initialisers save the old defaults before the body replaces them.
    IcuLocaleScope(const char* locale, const char* zone)
        : m_locale(icu::Locale::getDefault()), m_zone(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~IcuLocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        // ICU takes ownership of the zone here, hence no delete, and no copies of the scope: two
        // would hand over the same pointer.
        icu::TimeZone::adoptDefault(m_zone);
    }
    IcuLocaleScope(const IcuLocaleScope&) = delete;
    IcuLocaleScope& operator=(const IcuLocaleScope&) = delete;

private:
    icu::Locale m_locale;
    icu::TimeZone* m_zone;
};

struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool operator==(const Stamp&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Stamp& s) {
    return os << s.year << '-' << s.month << '-' << s.day << ' ' << s.hour << ':' << s.minute;
}

// The instant of a wall time in ICU's default zone.
inline Date dateAt(const Stamp& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
    cal->clear();
    // ICU counts months from 0, so January goes in as 0. The clear() before it drops the current
    // time's milliseconds.
    cal->set(s.year, s.month - 1, s.day, s.hour, s.minute, 0);
    return Date(cal->getTime(status) / 1000.0);
}

inline Stamp stampOf(Date date) {
    const Date::Components c = date.dateComponents();
    return {c.year, c.month, c.day, c.hour, c.minute};
}

// Entries in a temporary journal of a private storage root.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        root = testsupport::makeTempDir(QStringLiteral("root"));
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    QString root;
};

}  // namespace searchtest
