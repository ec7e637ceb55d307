#pragma once

#include "entrystore/TextMoodModel.h"

#include <QString>

#include <exception>
#include <memory>

// Loads the shipped mood model "TextMoodClassifier" from the application's
// resources. Creation fails with LoadError when the resource is missing or is
// not a valid model.
class TextMoodClassifier {
public:
    struct Configuration {
        // Where the model is read from; empty means the shipped resource.
        QString resourcePath;
    };

    class LoadError : public std::exception {
    public:
        explicit LoadError(QString description);
        const char* what() const noexcept override { return m_what.constData(); }
        QString localizedDescription() const { return m_description; }

    private:
        QString m_description;
        QByteArray m_what;
    };

    TextMoodClassifier();
    explicit TextMoodClassifier(const Configuration& configuration);

    std::shared_ptr<const TextMoodModel> model;

    static QString defaultResourcePath();

    // The shipped model, read once per process and kept. Throws the same
    // LoadError on every call when it could not be read.
    static std::shared_ptr<const MoodClassifier> shared();
    // Reads the shared model on a worker, so the first mood asked for on the
    // main thread finds it ready instead of parsing it there.
    static void loadSharedInBackground();
    // shared() has been read (or has failed), without reading it. Any thread.
    static bool isSharedLoaded();
};
