#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>

#include <functional>
#include <optional>

// The typed key-value store of the application's settings and state.
//
// Values keep their type across restarts: bool, integer (qint64), double,
// string, date (QDateTime), data (QByteArray), list (QVariantList) and
// dictionary (QVariantMap) of these. The file is JSON with each value tagged by
// its type, so it stays readable and a string "true" never turns into a bool.
// A value a person wrote by hand as plain JSON (1, true, "text") is read as
// the type its key has (setPlainValueTypes); one that cannot be read, or
// lies outside its key's range (setValueCheck), stays in the file as
// written, unused, and the person is told. Comments and a comma after a last
// value, slips of hand-editing, are read past and told by line; the first
// write keeps that file beside the new one (".hand-written").
// Every change is written at once and atomically, in the order of the
// changes, by a writer thread of its own: the caller never waits on the disk
// (a change made while a write is under way follows in the next one). A
// store opened on a file sees every change written to it before, and
// synchronize() returns once the file holds every change. Safe from any
// thread.
class UserDefaults {
public:
    // The process-wide store in the XDG config dir.
    static UserDefaults& standard();

    explicit UserDefaults(QString filePath);
    // Waits for the write of the last change.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return m_filePath; }

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;

    // Stores a value; an invalid QVariant removes the key. Values of other types
    // than the ones above are refused (returns false, nothing stored).
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Removes every key (tests and the reset of all settings).
    void removeAll();

    QStringList allKeys() const;
    QVariantMap dictionaryRepresentation() const;

    // Typed readers: the value only when it is stored with exactly that type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> listValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Waits until every change is on disk, writing the store again if an
    // earlier write failed; true when the file is current.
    bool synchronize();

    // Waits for the writes every store has under way (before another process
    // reads the files), opening none.
    static void waitForAllWrites();

    // Reads the file again, dropping what is in memory (what a restart sees).
    void reload();

    // Whether a value can be stored (its type and every nested type is supported).
    static bool isSupported(const QVariant& value);

    // Runs on the writer thread before each write of a file (tests).
    static void setWriteHook(std::function<void(const QString& filePath)> hook);

    // Runs on the writer thread when a write fails after one that did not
    // (once per run of failures; every later change tries again).
    static void setWriteFailureHandler(std::function<void(const QString& filePath, const QString& reason)> handler);
    // The reason of the last failed write ("No space left on device"…).
    QString lastWriteError() const;

    // A settings file larger than this is set aside unread.
    static constexpr qint64 kFileSizeLimit = 16 * 1024 * 1024;
    // What stood at a store's file name and was set aside unread (a FIFO, a
    // device, an oversized file), in sentences for the person; taken once.
    static QStringList takeSetAsideNotices();

    // The type a value written as plain JSON is read as, by key: bool,
    // qint64, float or QString; an invalid QMetaType for a key of no known
    // type. Set before a store reads its file (the settings table does).
    static void setPlainValueTypes(std::function<QMetaType(const QString& key)> types);
    // Why a value of a store's file, read with its key's type, is not used
    // (a number outside the key's range), in words for the person; empty
    // when it is used. Set before a store reads its file (the settings table
    // does).
    static void setValueCheck(std::function<QString(const QString& key, const QVariant& value)> check);
    // The lines of a store's file that could not be read (a plain value of a
    // key of no known type or of another type, a damaged tagged value, one
    // the value check refuses) and the slips read past, in sentences for the
    // person; taken once. They stay in the file as written
    // until the key is set or removed.
    static QStringList takeUnreadValueNotices();

    // Removes the temporary files of writes that a kill cut short beside the
    // store's file (its name, ".penmoor-" and six letters or digits, or as
    // earlier versions named them, a dot and six mixed-case ones; regular
    // files of ours only); the number removed.
    int removeStrayTemporaryFiles();

private:
    // Hands the values as they are now to the writer (m_mutex held).
    void writeLocked();
    // On the writer thread: writes the latest values handed over.
    void writePending();
    // Waits for the writes handed over so far (m_mutex held).
    void waitForWritesLocked() const;

    QString m_filePath;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_writtenCondition;
    QVariantMap m_values;
    // Lines of the file that could not be read, written back as they were.
    QJsonObject m_unread;
    // The file as a person wrote it, comments and all, until a write of ours
    // has kept it beside the file it replaces.
    std::optional<QByteArray> m_handWritten;
    std::optional<QVariantMap> m_pending;
    quint64 m_handedOver = 0;
    quint64 m_written = 0;
    bool m_dirty = false;
    bool m_failing = false;
    QString m_lastWriteError;
};
