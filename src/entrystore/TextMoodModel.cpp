/*
 * Rates a text for six moods with one of two kinds of model: a lexicon of weighted words and
 * phrases, or a linear classifier over word, word-pair and symbol features. Loading picks the kind
 * from the bytes and checks the input before a model is handed out. Both kinds share the
 * lower-casing, the tokenizer and the negation settings, so model keys and text meet in the same
 * form. A set m_linear sends scoring to the linear path, otherwise evaluate() does the work. Raw
 * scores then become sorted probabilities, with part of the total left to a neutral outcome that
 * is not reported.
 */
#include "entrystore/TextMoodModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kLexiconFormat = QStringLiteral("penmoor.text-mood-lexicon");
const QString kLinearFormat = QStringLiteral("penmoor.text-mood-linear");
constexpr int kVersion = 1;
constexpr double kMaxWeight = 10.0;
constexpr double kMaxLinearWeight = 100.0;
// A class of linear models only: it takes part in the softmax but is not one of the labels, so
// labelIndex() gives -1 for it.
const QString kNeutralClass = QStringLiteral("neutral");
// Prefix of a feature seen under negation: "good" after a negator is looked up as "~good".
const QLatin1Char kNegationMark('~');
// Stands for any clause punctuation in a token list. It cannot clash with a word, because word
// tokens start with a letter, mark or digit.
const QString kClauseBreak = QStringLiteral(".");

// Applied to the text as well as to the word lists of the model, so that "Don’t" in one meets
// "don't" in the other.
QString normalizedLower(const QString& text) {
    QString lower = text.toLower();
    lower.replace(QChar(0x2019), QLatin1Char('\''));  // typographic apostrophe
    return lower;
}

bool isFiniteIn(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

// A label's position here is its index in every weight array, in the negation table and in
// labelClass, and it also settles ties between equal probabilities.
const std::array<QString, TextMoodModel::labelCount>& TextMoodModel::labels() {
    static const std::array<QString, labelCount> names = {
        QStringLiteral("joy"),      QStringLiteral("sadness"), QStringLiteral("anger"),
        QStringLiteral("surprise"), QStringLiteral("fear"),    QStringLiteral("love"),
    };
    return names;
}

namespace {

int labelIndex(const QString& label) {
    const auto& names = TextMoodModel::labels();
    const auto it = std::find(names.begin(), names.end(), label);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// {"joy": 2.0, "sadness": 0.5} into a weight vector; false with a reason on bad input.
bool readWeights(const QJsonValue& value, std::array<double, TextMoodModel::labelCount>& weights,
                 const QString& where, QString* error) {
    // Labels the object does not name keep weight 0.
    weights.fill(0);
    if (!value.isObject()) {
        *error = QStringLiteral("the weights of \"%1\" are not an object").arg(where);
        return false;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const int index = labelIndex(it.key());
        if (index < 0) {
            *error = QStringLiteral("\"%1\" names the unknown label \"%2\"").arg(where, it.key());
            return false;
        }
        // Negative weights are refused. Modifiers and negation transfers are held to the same
        // range, so lexicon scores cannot fall below zero and can be used as shares of a total.
        if (!it.value().isDouble() || !isFiniteIn(it.value().toDouble(), 0, kMaxWeight)) {
            *error = QStringLiteral("\"%1\" has a weight out of range for \"%2\"").arg(where, it.key());
            return false;
        }
        weights[static_cast<size_t>(index)] = it.value().toDouble();
    }
    return true;
}

// A missing key is accepted and leaves the set as it was; a key that is present must hold a list
// of non-empty strings. Entries are normalized because they are compared with tokens of normalized
// text.
bool readStringSet(const QJsonObject& root, const QString& key, QSet<QString>& set, QString* error) {
    const QJsonValue value = root.value(key);
    if (value.isUndefined()) return true;
    if (!value.isArray()) {
        *error = QStringLiteral("\"%1\" is not a list").arg(key);
        return false;
    }
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString() || item.toString().isEmpty()) {
            *error = QStringLiteral("\"%1\" holds an entry that is not a word").arg(key);
            return false;
        }
        set.insert(normalizedLower(item.toString()));
    }
    return true;
}

// A missing key leaves out untouched, so the caller puts the default there before the call.
bool readNumber(const QJsonObject& root, const QString& key, double low, double high, double& out, QString* error) {
    const QJsonValue value = root.value(key);
    if (value.isUndefined()) return true;
    if (!value.isDouble() || !isFiniteIn(value.toDouble(), low, high)) {
        *error = QStringLiteral("\"%1\" is not a number in range").arg(key);
        return false;
    }
    out = value.toDouble();
    return true;
}

// [0.5, -1.2, ...] with one weight per class into weights; false with a reason on bad input.
bool readClassWeights(const QJsonValue& value, int classCount, std::vector<double>& weights, const QString& where,
                      QString* error) {
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != classCount) {
        *error = QStringLiteral("\"%1\" does not have one weight per class").arg(where);
        return false;
    }
    for (const QJsonValue& item : array) {
        if (!item.isDouble() || !isFiniteIn(item.toDouble(), -kMaxLinearWeight, kMaxLinearWeight)) {
            *error = QStringLiteral("\"%1\" has a weight out of range").arg(where);
            return false;
        }
        // Appends instead of overwriting: the linear reader collects the rows of all features in
        // one vector. A failed row may stay behind half written, so the caller has to give up the
        // load.
        weights.push_back(item.toDouble());
    }
    return true;
}

}  // namespace

// Expects text from normalizedLower(), since the pattern knows only the plain apostrophe. "don't
// go... now!" gives "don't", "go", ".", "now", "." and a word count of 3. Characters outside the
// pattern, such as hyphens and emoji, leave no token, which is why symbols are searched for in the
// text itself.
TextMoodModel::Tokens TextMoodModel::tokenize(const QString& lowerText) {
    // Words (with inner apostrophes, as in "don't") and clause punctuation.
    // Never destroyed: classification on the global queue may still run while the process exits.
    static const auto* pattern =
        new QRegularExpression(QStringLiteral("[\\p{L}\\p{M}\\p{N}]+(?:'[\\p{L}\\p{M}]+)*|[.,;:!?]"));
    Tokens tokens;
    auto it = pattern->globalMatch(lowerText);
    while (it.hasNext()) {
        const QString token = it.next().captured(0);
        if (token.size() == 1 && QStringLiteral(".,;:!?").contains(token.at(0))) {
            // A run of punctuation such as "?!" becomes a single break.
            if (tokens.items.isEmpty() || tokens.items.last() != kClauseBreak) tokens.items.append(kClauseBreak);
        } else {
            tokens.items.append(token);
            tokens.wordCount += 1;
        }
    }
    return tokens;
}

std::optional<TextMoodModel> TextMoodModel::fromJson(const QByteArray& json, QString* error) {
    QString ignored;
    // With a place to write guaranteed, the readers below can set a reason without testing the
    // pointer.
    if (!error) error = &ignored;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the model is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QString format = root.value(QStringLiteral("format")).toString();
    if (format != kLexiconFormat && format != kLinearFormat) {
        *error = QStringLiteral("the model has an unknown format");
        return std::nullopt;
    }
    // A missing or non-numeric version reads as -1 and is refused like any other wrong one.
    if (root.value(QStringLiteral("version")).toInt(-1) != kVersion) {
        *error = QStringLiteral("the model has an unsupported version");
        return std::nullopt;
    }
    return format == kLexiconFormat ? lexiconFromJson(root, error) : linearFromJson(root, error);
}

bool TextMoodModel::readNegation(const QJsonObject& root, QString* error) {
    // Starts from the member's value, which therefore stays when the key is missing. The number is
    // read as a double and cut to a whole one below, so 3.7 becomes 3.
    double negationWindow = m_negationWindow;
    if (!readNumber(root, QStringLiteral("negationWindow"), 0, 20, negationWindow, error) ||
        !readStringSet(root, QStringLiteral("negators"), m_negators, error) ||
        !readStringSet(root, QStringLiteral("clauseWords"), m_clauseWords, error)) {
        return false;
    }
    m_negationWindow = static_cast<int>(negationWindow);
    return true;
}

std::optional<TextMoodModel> TextMoodModel::lexiconFromJson(const QJsonObject& root, QString* error) {
    TextMoodModel model;
    double modifierWindow = model.m_modifierWindow;
    // The lower bound above zero leaves the neutral outcome a share in every lexicon result.
    if (!readNumber(root, QStringLiteral("neutralMass"), 0.01, 1000, model.m_neutralMass, error) ||
        !readNumber(root, QStringLiteral("neutralMassPerWord"), 0, 10, model.m_neutralMassPerWord, error) ||
        !readNumber(root, QStringLiteral("modifierWindow"), 0, 20, modifierWindow, error) ||
        !model.readNegation(root, error)) {
        return std::nullopt;
    }
    model.m_modifierWindow = static_cast<int>(modifierWindow);

    const QJsonObject modifiers = root.value(QStringLiteral("modifiers")).toObject();
    for (auto it = modifiers.begin(); it != modifiers.end(); ++it) {
        if (!it.value().isDouble() || !isFiniteIn(it.value().toDouble(), 0, kMaxWeight)) {
            *error = QStringLiteral("the modifier \"%1\" is not a number in range").arg(it.key());
            return std::nullopt;
        }
        // The key is not tokenized, and evaluate() looks up one token at a time, so a modifier has
        // to be a single word. A factor below 1 weakens the next match, and 0 silences it.
        model.m_modifiers.insert(normalizedLower(it.key()), it.value().toDouble());
    }

    const QJsonObject transfer = root.value(QStringLiteral("negationTransfer")).toObject();
    for (auto it = transfer.begin(); it != transfer.end(); ++it) {
        const int from = labelIndex(it.key());
        if (from < 0) {
            *error = QStringLiteral("\"negationTransfer\" names the unknown label \"%1\"").arg(it.key());
            return std::nullopt;
        }
        // The row tells where the weight of a negated label goes: {"joy": {"sadness": 0.5}} turns
        // a negated joy of 2 into a sadness of 1.
        if (!readWeights(it.value(), model.m_negationTransfer[static_cast<size_t>(from)], it.key(), error))
            return std::nullopt;
    }

    const QJsonValue wordsValue = root.value(QStringLiteral("words"));
    if (!wordsValue.isObject() || wordsValue.toObject().isEmpty()) {
        *error = QStringLiteral("the model has no words");
        return std::nullopt;
    }
    const QJsonObject words = wordsValue.toObject();
    for (auto it = words.begin(); it != words.end(); ++it) {
        Weights weights{};
        if (!readWeights(it.value(), weights, it.key(), error)) return std::nullopt;
        // Keys pass through the same tokenizer as the text, so both split at the same places. A
        // key of symbols alone yields no token and is refused.
        const QStringList tokens = tokenize(normalizedLower(it.key())).items;
        if (tokens.isEmpty() || tokens.contains(kClauseBreak)) {
            *error = QStringLiteral("\"%1\" is not a word or phrase").arg(it.key());
            return std::nullopt;
        }
        if (tokens.size() == 1) {
            model.m_words.insert(tokens.first(), weights);
        } else {
            // Filed under its first token with only the rest stored: "over the moon" lies under
            // "over" as "the", "moon".
            model.m_phrases[tokens.first()].push_back(Phrase{tokens.mid(1), weights});
        }
    }
    // Longest first, because match() takes the first phrase that fits; otherwise a short phrase
    // would hide a longer one with the same beginning.
    for (auto& phrases : model.m_phrases) {
        std::stable_sort(phrases.begin(), phrases.end(),
                         [](const Phrase& a, const Phrase& b) { return a.tokens.size() > b.tokens.size(); });
    }

    const QJsonObject symbols = root.value(QStringLiteral("symbols")).toObject();
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        Weights weights{};
        if (it.key().isEmpty() || !readWeights(it.value(), weights, it.key(), error)) {
            // The test above stops at an empty key before readWeights() runs, so the reason is
            // still unset in that case only.
            if (it.key().isEmpty()) *error = QStringLiteral("the model has an empty symbol");
            return std::nullopt;
        }
        model.m_symbols.emplace_back(normalizedLower(it.key()), weights);
    }
    return model;
}

// Gathers the weights in one flat vector, a row of classCount numbers per feature, with each entry
// holding the offset of its row. The result is written to the compact form and read back, so a
// model from JSON is used through the same table as one from compact bytes.
std::optional<TextMoodModel> TextMoodModel::linearFromJson(const QJsonObject& root, QString* error) {
    TextMoodModel model;
    if (!model.readNegation(root, error)) return std::nullopt;
    CompactMoodTable::Source linear;
    linear.negationWindow = model.m_negationWindow;

    const QJsonArray classes = root.value(QStringLiteral("classes")).toArray();
    // -1 marks a label whose class has not been met yet; the check after the loop relies on it.
    linear.labelClass.fill(-1);
    QSet<QString> seen;
    for (const QJsonValue& item : classes) {
        const QString name = item.toString();
        const int label = labelIndex(name);
        if ((label < 0 && name != kNeutralClass) || seen.contains(name)) {
            *error = QStringLiteral("\"classes\" holds the unknown or repeated class \"%1\"").arg(name);
            return std::nullopt;
        }
        seen.insert(name);
        // Maps the label to its position in the model's own class order. With classes starting
        // "neutral", "joy", joy gets position 1, and neutral uses up position 0 without an entry
        // here.
        if (label >= 0) linear.labelClass[static_cast<size_t>(label)] = linear.classCount;
        ++linear.classCount;
    }
    // Scoring indexes the logits by labelClass without a test, so each label must have a class.
    if (std::find(linear.labelClass.begin(), linear.labelClass.end(), -1) != linear.labelClass.end()) {
        *error = QStringLiteral("\"classes\" does not hold all six labels");
        return std::nullopt;
    }
    if (!readClassWeights(root.value(QStringLiteral("bias")), linear.classCount, linear.bias,
                          QStringLiteral("bias"), error)) {
        return std::nullopt;
    }

    const QJsonValue featuresValue = root.value(QStringLiteral("features"));
    if (!featuresValue.isObject() || featuresValue.toObject().isEmpty()) {
        *error = QStringLiteral("the model has no features");
        return std::nullopt;
    }
    const QJsonObject features = featuresValue.toObject();
    const QJsonObject symbols = root.value(QStringLiteral("symbols")).toObject();
    // Sized once: growing the table feature by feature rehashed it over and over at start.
    linear.entries.reserve(features.size() + symbols.size());
    linear.weights.reserve(static_cast<size_t>((features.size() + symbols.size()) * linear.classCount));
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (it.key().isEmpty()) {
            *error = QStringLiteral("the model has an empty feature");
            return std::nullopt;
        }
        // The offset is taken before the row is appended: with 7 classes the third feature starts
        // at 14. Feature keys are stored as they stand, so they must already have the form
        // linearLogits() builds: lower case, stemmed, "~" for negated, one space in a pair.
        linear.entries[it.key()].offset = static_cast<qsizetype>(linear.weights.size());
        if (!readClassWeights(it.value(), linear.classCount, linear.weights, it.key(), error)) return std::nullopt;
    }

    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        if (it.key().isEmpty()) {
            *error = QStringLiteral("the model has an empty symbol");
            return std::nullopt;
        }
        linear.symbols.append(normalizedLower(it.key()));
        // Symbols share the table with the features. A symbol spelled like a feature takes over
        // its entry, and the symbol's row is the one used.
        linear.entries[linear.symbols.last()].offset = static_cast<qsizetype>(linear.weights.size());
        if (!readClassWeights(it.value(), linear.classCount, linear.weights, it.key(), error)) return std::nullopt;
    }

    const QJsonObject groups = root.value(QStringLiteral("groups")).toObject();
    // Groups come after features and symbols because their names are resolved to offsets of rows
    // that must already be there.
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const QString member = normalizedLower(it.key());
        // Word members are limited to one or two tokens, the only lengths linearLogits() looks up.
        // They are not stemmed here, so the model has to give them in stemmed form.
        const QStringList words = tokenize(member).items;
        const bool isSymbol = symbols.contains(it.key());
        if (!it.value().isArray() ||
            (!isSymbol && (words.isEmpty() || words.size() > 2 || words.contains(kClauseBreak)))) {
            *error = QStringLiteral("the group member \"%1\" is not a word, word pair or symbol").arg(it.key());
            return std::nullopt;
        }
        // This reference points into the table, so the loop may only look entries up with value().
        // Using operator[] there could insert an entry, rehash the table and leave the reference
        // dangling.
        std::vector<CompactMoodTable::Group>& offsets = linear.entries[member].groups;
        for (const QJsonValue& group : it.value().toArray()) {
            const QString name = group.toString();
            if (name.isEmpty()) {
                *error = QStringLiteral("the group member \"%1\" names an empty group").arg(it.key());
                return std::nullopt;
            }
            // Both rows are resolved now, the group's own and its negated twin under "~" and the
            // name, so scoring needs no further lookup by name.
            offsets.push_back({qint32(linear.entries.value(name).offset),
                               qint32(linear.entries.value(kNegationMark + name).offset)});
        }
    }
    linear.negators = QStringList(model.m_negators.begin(), model.m_negators.end());
    linear.clauseWords = QStringList(model.m_clauseWords.begin(), model.m_clauseWords.end());
    // A set's order changes from process to process; the compact form must not.
    linear.negators.sort();
    linear.clauseWords.sort();
    std::optional<CompactMoodTable> table = CompactMoodTable::read(CompactMoodTable::write(linear), error);
    if (!table) return std::nullopt;
    model.m_linear = Linear{std::move(*table)};
    return model;
}

std::optional<TextMoodModel> TextMoodModel::fromCompact(const QByteArray& bytes, QString* error) {
    QString ignored;
    if (!error) error = &ignored;
    std::optional<CompactMoodTable> table = CompactMoodTable::read(bytes, error);
    if (!table) return std::nullopt;
    TextMoodModel model;
    // The settings are copied out first, because the table is moved into the model at the end. The
    // word lists become sets for the lookup made for each token.
    model.m_negationWindow = table->negationWindow();
    for (const QString& word : table->negators()) model.m_negators.insert(word);
    for (const QString& word : table->clauseWords()) model.m_clauseWords.insert(word);
    model.m_linear = Linear{std::move(*table)};
    return model;
}

// The bytes themselves decide the form, so callers need not say which one they hold.
std::optional<TextMoodModel> TextMoodModel::fromBytes(const QByteArray& bytes, QString* error) {
    return CompactMoodTable::looksLikeTable(bytes) ? fromCompact(bytes, error) : fromJson(bytes, error);
}

// A lexicon model has no compact form and gives an empty array.
QByteArray TextMoodModel::compactForm() const { return m_linear ? m_linear->table.bytes() : QByteArray();
}

// Strips common English endings by rule, so the result need not be a word: "loving" and "loved"
// both give "lov", but "loves" gives "love". linearLogits() looks features up by this result, so a
// changed rule makes an existing model miss the features stored under the old form.
QString TextMoodModel::stem(const QString& input) {
    static const QString vowels = QStringLiteral("aeiouy");
    QString word = input;
    // Done before the length is taken, so the rules below measure the word without its possessive.
    if (word.endsWith(QStringLiteral("'s"))) word.chop(2);
    const qsizetype size = word.size();
    // "tried" becomes "try". Four-letter words are left out: "dies" goes on to lose only its "s",
    // and "tied" stays whole.
    if (size > 4 && (word.endsWith(QStringLiteral("ies")) || word.endsWith(QStringLiteral("ied"))))
        return word.left(size - 3) + QLatin1Char('y');
    // The second value is the shortest word the ending is taken from, so "bring" and "need" stay
    // whole.
    for (const auto& [suffix, least] : {std::pair{QStringLiteral("ing"), 6}, std::pair{QStringLiteral("ed"), 5}}) {
        if (size < least || !word.endsWith(suffix)) continue;
        QString base = word.left(size - suffix.size());
        // A rest without a vowel means the ending belongs to the word: "string" would leave "str",
        // so it is returned whole.
        if (std::none_of(base.begin(), base.end(), [&](QChar c) { return vowels.contains(c); })) return word;
        // "running" to "run", but "falling" to "fall".
        const qsizetype last = base.size() - 1;
        // Doubled l, s and z often belong to the base word, so "missed" gives "miss" and "buzzing"
        // gives "buzz".
        if (last > 1 && base.at(last) == base.at(last - 1) && !QStringLiteral("lsz").contains(base.at(last)))
            base.chop(1);
        return base;
    }
    // Takes the whole "es" after a hissing sound: "boxes" to "box", "watches" to "watch". Other
    // words in "es" lose only the "s" below.
    if ((size > 4 && word.endsWith(QStringLiteral("es")) && QStringLiteral("sxz").contains(word.at(size - 3))) ||
        word.endsWith(QStringLiteral("ches")) || word.endsWith(QStringLiteral("shes"))) {
        return word.left(size - 2);
    }
    // Words such as "stress", "virus" and "this" end in an "s" that is no plural, so they are
    // kept.
    if (size > 3 && word.endsWith(QLatin1Char('s')) && !word.endsWith(QStringLiteral("ss")) &&
        !word.endsWith(QStringLiteral("us")) && !word.endsWith(QStringLiteral("is"))) {
        return word.left(size - 1);
    }
    return word;
}

// Returns one logit per class, in the model's class order, and requires m_linear to be set. With
// "not" as a negator and a window of 3, "not feeling good" yields the features "not", "~feel",
// "~good" and the pairs "not feel", "feel good", besides any groups of theirs.
std::optional<std::vector<double>> TextMoodModel::linearLogits(const QString& text) const {
    const CompactMoodTable& table = m_linear->table;
    const auto classCount = static_cast<size_t>(table.classCount());
    std::vector<double> sum(classCount, 0.0);
    // Every feature counts towards the length, whether the model knows it or not.
    double featureCount = 0;
    const auto addAt = [&](qsizetype offset, double times) {
        featureCount += times;
        // A negative offset stands for a feature without weights: it has lengthened the text above
        // but adds nothing to the sums.
        if (offset < 0) return;
        for (size_t c = 0; c < classCount; ++c) sum[c] += table.weight(offset + qsizetype(c)) * times;
    };
    using Entry = std::optional<CompactMoodTable::Found>;
    const auto entryOf = [&](const QString& key) -> Entry { return table.find(key); };
    const auto addFeature = [&](const Entry& entry, double times) { addAt(entry ? entry->offset : -1, times); };
    const auto addGroups = [&](const Entry& entry, bool negated, double times) {
        if (!entry) return;
        // Each group counts as a feature of its own, so groups also add to the length.
        for (qsizetype g = 0; g < entry->groupCount; ++g)
            addAt(negated ? entry->groups[g].negated : entry->groups[g].plain, times);
    };

    const QString lower = normalizedLower(text);
    QString previous;
    QString key;
    int negationLeft = 0;
    for (const QString& token : tokenize(lower).items) {
        if (token == kClauseBreak) {
            // Punctuation ends the negation and also keeps a pair from forming across it.
            previous.clear();
            negationLeft = 0;
            continue;
        }
        QString word = token;
        // Tested before the negators, so a word in both sets acts as a clause word. Unlike
        // punctuation, it remains a feature and can be part of a pair; like a negator, it is not
        // stemmed.
        if (m_clauseWords.contains(token)) {
            negationLeft = 0;
            addFeature(entryOf(word), 1);
        } else if (isNegator(token)) {
            addFeature(entryOf(word), 1);
            // Set after the negator's own feature is added, and set anew by each further negator
            // rather than added up.
            negationLeft = m_negationWindow;
        } else {
            word = stem(token);
            // The unmarked entry is looked up even under negation, because the groups, with their
            // negated rows, hang on it.
            const Entry entry = entryOf(word);
            if (negationLeft > 0) {
                --negationLeft;
                // Emptying by resize keeps the buffer for the next key, where clear() would give
                // it up.
                key.resize(0);
                key += kNegationMark;
                key += word;
                addFeature(entryOf(key), 1);
                addGroups(entry, true, 1);
            } else {
                addFeature(entry, 1);
                addGroups(entry, false, 1);
            }
        }
        // Pairs are built from unmarked words and use the plain group rows even inside a negation;
        // a negator next to the word is part of the pair itself.
        if (!previous.isEmpty()) {
            key.resize(0);
            key += previous;
            key += QLatin1Char(' ');
            key += word;
            const Entry pair = entryOf(key);
            addFeature(pair, 1);
            addGroups(pair, false, 1);
        }
        previous = word;
    }
    for (const QString& symbol : table.symbols()) {
        qsizetype count = 0;
        // The search goes on behind each hit, so hits do not overlap: "))))" holds "))" twice. A
        // symbol must not be empty, or the search would stop advancing; both JSON readers refuse
        // empty ones.
        for (qsizetype from = lower.indexOf(symbol); from >= 0; from = lower.indexOf(symbol, from + symbol.size()))
            ++count;
        if (count == 0) continue;
        const Entry entry = entryOf(symbol);
        addFeature(entry, double(count));
        addGroups(entry, false, double(count));
    }
    // Without any feature the bias alone would decide, so the text gets no result instead.
    if (featureCount == 0) return std::nullopt;
    // Dampens the growth of the sums with text length: 4 features are scaled by 0.5, 100 by 0.1.
    // The bias is added unscaled.
    const double scale = 1.0 / std::sqrt(featureCount);
    for (size_t c = 0; c < classCount; ++c) sum[c] = table.bias(int(c)) + sum[c] * scale;
    return sum;
}

// The ending catches contractions such as "isn't" and "couldn't" without listing them.
bool TextMoodModel::isNegator(const QString& token) const {
    return m_negators.contains(token) || token.endsWith(QStringLiteral("n't"));
}

// Returns the weights of the entry that starts at token i and the number of tokens it covers,
// which the caller must skip. Tokens are compared unstemmed, so the lexicon has to list each
// inflected form it wants to catch.
std::optional<std::pair<TextMoodModel::Weights, int>> TextMoodModel::match(const QStringList& tokens,
                                                                            qsizetype i) const {
    const QString& first = tokens.at(i);
    const auto phrases = m_phrases.constFind(first);
    if (phrases != m_phrases.constEnd()) {
        for (const Phrase& phrase : *phrases) {
            // i plus the stored size is the index of the phrase's last token: with 5 tokens and 2
            // stored ones, a phrase can start at index 2 but not at 3.
            if (i + phrase.tokens.size() >= tokens.size()) continue;
            bool equal = true;
            for (qsizetype k = 0; k < phrase.tokens.size() && equal; ++k)
                equal = tokens.at(i + 1 + k) == phrase.tokens.at(k);
            if (equal) return std::make_pair(phrase.weights, static_cast<int>(phrase.tokens.size() + 1));
        }
    }
    const auto word = m_words.constFind(first);
    if (word != m_words.constEnd()) return std::make_pair(*word, 1);
    return std::nullopt;
}

std::array<double, TextMoodModel::labelCount> TextMoodModel::scores(const QString& text) const {
    if (!m_linear) return evaluate(text, nullptr);
    // For a linear model these are logits, which may be negative and do not add up to 1. A text
    // without features leaves them all at 0.
    Weights labelScores{};
    if (const auto logits = linearLogits(text)) {
        for (size_t label = 0; label < labelCount; ++label)
            labelScores[label] = (*logits)[static_cast<size_t>(m_linear->table.labelClass()[label])];
    }
    return labelScores;
}

// Lexicon scoring in one pass, with two countdowns that tell how many more tokens a negator or a
// modifier reaches. The wordCount pointer may be null.
TextMoodModel::Weights TextMoodModel::evaluate(const QString& text, int* wordCount) const {
    const QString lower = normalizedLower(text);
    const Tokens tokenized = tokenize(lower);
    const QStringList& tokens = tokenized.items;
    if (wordCount) *wordCount = tokenized.wordCount;
    Weights score{};

    int negationLeft = 0;
    int modifierLeft = 0;
    double modifier = 1.0;
    // The step varies, since a matched phrase is skipped as a whole, so each branch advances i
    // itself.
    for (qsizetype i = 0; i < tokens.size();) {
        const QString& token = tokens.at(i);
        if (token == kClauseBreak || m_clauseWords.contains(token)) {
            negationLeft = 0;
            modifierLeft = 0;
            modifier = 1.0;
            ++i;
            continue;
        }
        // Entries are tried before negators and modifiers, so a phrase that begins with a negator
        // counts by its own weights and opens no negation.
        if (const auto entry = match(tokens, i)) {
            const double factor = modifierLeft > 0 ? modifier : 1.0;
            for (size_t label = 0; label < labelCount; ++label) {
                const double weight = entry->first[label] * factor;
                if (weight == 0) continue;
                if (negationLeft > 0) {
                    // The label keeps only what its own row gives back. For "not very happy" with
                    // "very" at 1.5 and "happy" at joy 2, a weight of 3 is spread by joy's row.
                    for (size_t to = 0; to < labelCount; ++to) score[to] += weight * m_negationTransfer[label][to];
                } else {
                    score[label] += weight;
                }
            }
            // A modifier serves one match only, while a negation goes on until its window is used
            // up, a phrase taking one step per token.
            modifierLeft = 0;
            modifier = 1.0;
            negationLeft = std::max(0, negationLeft - entry->second);
            i += entry->second;
            continue;
        }
        if (isNegator(token)) {
            // A modifier already pending is kept, and modifiers below do not shorten the negation,
            // so it reaches past "very" in "not very happy".
            negationLeft = m_negationWindow;
        } else if (const auto found = m_modifiers.constFind(token); found != m_modifiers.constEnd()) {
            // "so very happy": modifiers in a row multiply.
            modifier = modifierLeft > 0 ? modifier * *found : *found;
            // Each modifier restarts the window, so a row of them can reach further than one
            // alone.
            modifierLeft = m_modifierWindow;
        } else {
            // Any other word uses up one step of both windows.
            negationLeft = std::max(0, negationLeft - 1);
            modifierLeft = std::max(0, modifierLeft - 1);
        }
        ++i;
    }

    // Symbols are counted in the text itself, so neither negation nor modifiers change their
    // weight.
    for (const auto& [symbol, weights] : m_symbols) {
        qsizetype count = 0;
        for (qsizetype from = lower.indexOf(symbol); from >= 0; from = lower.indexOf(symbol, from + symbol.size()))
            ++count;
        for (size_t label = 0; label < labelCount; ++label) score[label] += weights[label] * double(count);
    }
    return score;
}

// Gives labels with probabilities, the highest first. A linear model reports all six labels, or
// none for a text without features; a lexicon reports only labels with a score above zero. The
// probabilities may add up to less than 1, the rest being the neutral share.
QList<MoodHypothesis> TextMoodModel::predictedLabelHypotheses(const QString& text, int maximumCount) const {
    QList<MoodHypothesis> hypotheses;
    if (m_linear) {
        if (const auto logits = linearLogits(text)) {
            // Softmax over every class; the neutral class takes its share unreported.
            const double highest = *std::max_element(logits->begin(), logits->end());
            double total = 0;
            for (double logit : *logits) total += std::exp(logit - highest);
            for (size_t label = 0; label < labelCount; ++label) {
                const double logit = (*logits)[static_cast<size_t>(m_linear->table.labelClass()[label])];
                hypotheses.append({labels()[label], std::exp(logit - highest) / total});
            }
        }
    } else {
        int wordCount = 0;
        const Weights score = evaluate(text, &wordCount);
        double total = 0;
        for (double s : score) total += s;
        // Longer texts need more evidence. With a mass of 1 plus 0.5 per word, 4 words and a joy
        // score of 3, the mass is 3 and joy gets 3 / (3 + 3) = 0.5.
        const double mass = m_neutralMass + m_neutralMassPerWord * wordCount;
        for (size_t label = 0; label < labelCount; ++label) {
            if (score[label] <= 0) continue;
            hypotheses.append({labels()[label], score[label] / (total + mass)});
        }
    }
    // Being stable, the sort leaves equal probabilities in the order of labels(), so the same text
    // gives the same list each time.
    std::stable_sort(hypotheses.begin(), hypotheses.end(),
                     [](const MoodHypothesis& a, const MoodHypothesis& b) { return a.probability > b.probability; });
    // A negative maximum means no limit, and 0 gives an empty list.
    if (maximumCount >= 0 && hypotheses.size() > maximumCount) hypotheses.resize(maximumCount);
    return hypotheses;
}
