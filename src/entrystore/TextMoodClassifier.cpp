/*
 * Turns a resource or file into an immutable model, reporting each refusal as a LoadError with a
 * readable reason. The shared instance goes through the same constructor, but once per process:
 * its outcome, model or error text, is kept in a function-local static. The background load merely
 * triggers that static early, and a separate atomic flag lets others ask about it without waiting.
 */
#include "entrystore/TextMoodClassifier.h"

#include "platform/GlobalQueue.h"

#include <QFile>
#include <QResource>

#include <atomic>
#include <mutex>
#include <variant>

// Resources of a static library are registered by hand.
static void registerMoodModelResource() { Q_INIT_RESOURCE(mood_model); }

// The UTF-8 bytes are stored because what() returns a pointer into them, which must last as long
// as the exception.
TextMoodClassifier::LoadError::LoadError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

QString TextMoodClassifier::defaultResourcePath() { return QStringLiteral(":/models/TextMoodClassifier.mood"); }

TextMoodClassifier::TextMoodClassifier() : TextMoodClassifier(Configuration()) {}

TextMoodClassifier::TextMoodClassifier(const Configuration& configuration) {
    static std::once_flag registered;
    // Registration has to come before the path is looked up below, or the shipped model would not
    // be found.
    std::call_once(registered, registerMoodModelResource);

    const QString path = configuration.resourcePath.isEmpty() ? defaultResourcePath() : configuration.resourcePath;
    // The shipped model is well under a megabyte; anything far larger is not a model.
    constexpr qint64 kMaxModelBytes = 16 * 1024 * 1024;
    QByteArray bytes;
    // A resource stored uncompressed is read where it lies, without a copy.
    if (const QResource resource(path);
        resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        if (resource.size() > kMaxModelBytes)
            throw LoadError(QStringLiteral("The mood model \"TextMoodClassifier\" is too large."));
        // The array borrows the resource's memory instead of owning it, so that memory must
        // outlast every use of the array.
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw LoadError(QStringLiteral("The mood model \"TextMoodClassifier\" could not be opened: ") +
                            file.errorString());
        }
        // The size is tested before reading, so an oversized file is never pulled into memory.
        if (file.size() > kMaxModelBytes) {
            throw LoadError(QStringLiteral("The mood model \"TextMoodClassifier\" is too large."));
        }
        bytes = file.readAll();
    }
    QString error;
    std::optional<TextMoodModel> loaded = TextMoodModel::fromBytes(bytes, &error);
    if (!loaded) {
        throw LoadError(QStringLiteral("The mood model \"TextMoodClassifier\" could not be read: ") + error);
    }
    model = std::make_shared<const TextMoodModel>(std::move(*loaded));
}

namespace {
std::atomic<bool> sharedLoaded{false};
}

std::shared_ptr<const MoodClassifier> TextMoodClassifier::shared() {
    // Magic statics make the one load thread-safe.
    static const std::variant<std::shared_ptr<const MoodClassifier>, QString> loaded =
        []() -> std::variant<std::shared_ptr<const MoodClassifier>, QString> {
        // The destructor sets the flag on both ways out, with a model or with an error text.
        struct MarkLoaded {
            ~MarkLoaded() { sharedLoaded = true; }
        } mark;
        try {
            return std::shared_ptr<const MoodClassifier>(TextMoodClassifier().model);
        } catch (const LoadError& error) {
            // The failure is kept as a value because an exception leaving the initializer would
            // leave the static unset, and the next call would load again.
            return error.localizedDescription();
        }
    }();
    if (const auto* error = std::get_if<QString>(&loaded)) throw LoadError(*error);
    return std::get<std::shared_ptr<const MoodClassifier>>(loaded);
}

bool TextMoodClassifier::isSharedLoaded() { return sharedLoaded; }

void TextMoodClassifier::loadSharedInBackground() {
    GlobalQueue::async(QualityOfService::utility, [] {
        try {
            // Only the side effect counts: the static gets filled. A thread that calls shared()
            // meanwhile waits for this load instead of starting a second.
            shared();
        } catch (const LoadError&) {
            // Told where a mood is asked for.
        }
    });
}
