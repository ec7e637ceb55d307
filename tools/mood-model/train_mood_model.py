#!/usr/bin/python3
"""Trains the mood model "TextMoodClassifier" on the training part of the mood corpus.

The model is a multinomial logistic regression over the six emotion labels and
"neutral", on word and word-pair features of the text. A word within a few words
after a negator ("not", "never", "...n't") becomes its negated form "~word";
a clause break (punctuation or a clause word such as "but") ends the negation.
Feature counts are divided by the square root of the number of features in the
text, so one emotional word weighs less in a long neutral text.

Only the lines marked "train" are read. The regularisation strength and the
logit scale are chosen by cross-validation within them, for the least log loss
(calibrated probabilities); the held-out lines are left to the benchmark.
"""

import argparse
import json
import math
import os
import re
import sys
from collections import Counter

import numpy as np
from sklearn.feature_extraction import DictVectorizer
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import StratifiedKFold

LABELS = ["joy", "sadness", "anger", "surprise", "fear", "love"]
CLASSES = LABELS + ["neutral"]
# The least probability at which MoodDetector lets a label count.
LEAST_PROBABILITY = {"joy": 0.3, "sadness": 0.4, "anger": 0.5, "surprise": 0.6, "fear": 0.5, "love": 0.5}

NEGATORS = ["not", "no", "never", "neither", "nor", "without", "hardly", "barely", "cannot", "dont", "didnt",
            "doesnt", "isnt", "wasnt", "arent", "werent", "cant", "couldnt", "wont", "wouldnt", "shouldnt",
            "havent", "hasnt", "hadnt", "aint", "nothing"]
CLAUSE_WORDS = ["but", "however", "although", "though", "yet"]
NEGATION_WINDOW = 3
# Emoticons and emoji, counted anywhere in the lower-cased text.
SYMBOLS = [":)", ":-)", ":(", ":-(", ":'(", ":d", ";)", ":p", "<3", "\u2764", "\U0001F60D", "\U0001F970",
           "\U0001F618", "\U0001F495", "\U0001F603", "\U0001F60A", "\U0001F642", "\U0001F602", "\U0001F923",
           "\U0001F389", "\U0001F622", "\U0001F62D", "\U0001F61E", "\U0001F614", "\u2639", "\U0001F641",
           "\U0001F621", "\U0001F620", "\U0001F624", "\U0001F92C", "\U0001F62E", "\U0001F632", "\U0001F633",
           "\U0001F92F", "\U0001F631", "\U0001F628", "\U0001F630", "\U0001F61F"]

SEED = 20261214
STEMMING = True
BIGRAMS = True
C_CHOICES = [64, 128, 256, 512]
# A feature must appear in at least this many training sentences. One gains nothing over two in
# cross-validation but doubles the file.
MIN_COUNT_CHOICES = [2]
SCALE_CHOICES = [0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0]

# Words with inner apostrophes ("don't") and clause punctuation, as the loader tokenises.
TOKEN = re.compile(r"[^\W_]+(?:'[^\W\d_]+)*|[.,;:!?]")


def lower_text(text):
    return text.lower().replace("\u2019", "'")


def tokens(lower):
    items = []
    for match in TOKEN.finditer(lower):
        token = match.group(0)
        if token in ".,;:!?":
            if items and items[-1] != ".":
                items.append(".")
            elif not items:
                items.append(".")
        else:
            items.append(token)
    return items


VOWELS = set("aeiouy")


def stem(word):
    """A light suffix stripper, so "laughed", "laughing" and "laughs" share one feature."""
    if word.endswith("'s"):
        word = word[:-2]
    if len(word) > 4 and word.endswith("ies"):
        return word[:-3] + "y"
    if len(word) > 4 and word.endswith("ied"):
        return word[:-3] + "y"
    for suffix, least in (("ing", 6), ("ed", 5)):
        if len(word) >= least and word.endswith(suffix):
            base = word[:-len(suffix)]
            if not VOWELS & set(base):
                return word
            if len(base) > 2 and base[-1] == base[-2] and base[-1] not in "lsz":
                base = base[:-1]
            return base
    if len(word) > 4 and word.endswith("es") and word[-3] in "sxz" or word.endswith(("ches", "shes")):
        return word[:-2]
    if len(word) > 3 and word.endswith("s") and not word.endswith(("ss", "us", "is")):
        return word[:-1]
    return word


def is_negator(word):
    return word in NEGATORS or word.endswith("n't")


def features(text):
    """The feature counts of a text and the number of features it has (known to the model or not)."""
    lower = lower_text(text)
    counts = Counter()
    previous = None
    negation_left = 0
    for token in tokens(lower):
        if token == ".":
            previous, negation_left = None, 0
            continue
        if token in CLAUSE_WORDS:
            negation_left = 0
            counts[token] += 1
        elif is_negator(token):
            counts[token] += 1
            negation_left = NEGATION_WINDOW
        else:
            token = stem(token) if STEMMING else token
            mark = "~" if negation_left > 0 else ""
            negation_left = max(0, negation_left - 1)
            counts[mark + token] += 1
            for group in GROUPS.get(token, ()):
                counts[mark + group] += 1
        if previous is not None:
            pair = previous + " " + token
            if BIGRAMS:
                counts[pair] += 1
            for group in GROUPS.get(pair, ()):
                counts[group] += 1
        previous = token
    for symbol in SYMBOLS:
        found = lower.count(symbol)
        if found:
            counts[symbol] += found
            for group in GROUPS.get(symbol, ()):
                counts[group] += found
    return counts, sum(counts.values())


def read_groups(path):
    """Word groups: a stemmed word, word pair or symbol to the names of its groups."""
    groups = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            name, _, members = line.partition(":")
            for member in members.split(","):
                words = [stem(t) for t in tokens(lower_text(member)) if t != "."]
                if lower_text(member.strip()) in SYMBOLS:
                    key = lower_text(member.strip())
                elif 1 <= len(words) <= 2:
                    key = " ".join(words)
                else:
                    sys.exit(f"{path}:{number}: \"{member.strip()}\" is not one word, a word pair or a symbol")
                if "@" + name.strip() not in groups.setdefault(key, []):
                    groups[key].append("@" + name.strip())
    return groups


GROUPS = {}


def read_corpus(path, split):
    texts, labels = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 3 or parts[1] not in LABELS + ["none"]:
                sys.exit(f"{path}:{number}: expected split<TAB>label<TAB>sentence")
            if parts[0] == split:
                texts.append(parts[2])
                labels.append("neutral" if parts[1] == "none" else parts[1])
    return texts, labels


def scaled_rows(texts, vectorizer):
    rows = []
    for text in texts:
        counts, total = features(text)
        scale = 1 / math.sqrt(total) if total else 0
        rows.append({key: value * scale for key, value in counts.items()})
    return vectorizer.transform(rows)


def fit(texts, labels, c, min_count):
    document_counts = Counter()
    for text in texts:
        document_counts.update(features(text)[0].keys())
    vocabulary = sorted(key for key, count in document_counts.items() if count >= min_count)
    vectorizer = DictVectorizer()
    vectorizer.fit([{key: 1 for key in vocabulary}])
    # Every label weighs the same however many sentences it has, so the labels with fewer sentences
    # are not pulled towards the larger ones: in cross-validation the weakest label gains about a point.
    model = LogisticRegression(C=c, max_iter=5000, class_weight="balanced")
    model.fit(scaled_rows(texts, vectorizer), labels)
    return vectorizer, model


def logits(vectorizer, model, texts):
    """The logits of texts in the order of CLASSES."""
    order = [list(model.classes_).index(name) for name in CLASSES]
    return model.decision_function(scaled_rows(texts, vectorizer))[:, order]


def softmax(logits):
    exp = np.exp(logits - logits.max(axis=1, keepdims=True))
    return exp / exp.sum(axis=1, keepdims=True)


def judge(probabilities, labels):
    """Per sentence: (top-1 right, counted right), as the benchmark judges them.

    An emotional sentence is right at top-1 when its label ranks first of the six,
    and counted right when that label also reaches its least probability. A neutral
    sentence is right (both ways) when no label reaches its least probability."""
    results = []
    for row, label in zip(probabilities, labels):
        counted = [i for i, name in enumerate(LABELS) if row[i] >= LEAST_PROBABILITY[name]]
        if label == "neutral":
            results.append((not counted, not counted))
            continue
        first = int(np.argmax(row[:len(LABELS)]))
        top = LABELS[first] == label
        results.append((top, top and row[first] >= LEAST_PROBABILITY[label]))
    return results


def cross_validate(texts, labels):
    """The settings whose out-of-fold probabilities have the least log loss, so that
    the probabilities the detector compares with its thresholds are calibrated."""
    folds = list(StratifiedKFold(n_splits=5, shuffle=True, random_state=SEED).split(texts, labels))
    truth = np.array([CLASSES.index(label) for label in labels])
    best = None
    for min_count in MIN_COUNT_CHOICES:
        for c in C_CHOICES:
            out_of_fold = np.zeros((len(texts), len(CLASSES)))
            for train_index, test_index in folds:
                vectorizer, model = fit([texts[i] for i in train_index], [labels[i] for i in train_index], c,
                                        min_count)
                out_of_fold[test_index] = logits(vectorizer, model, [texts[i] for i in test_index])
            for scale in SCALE_CHOICES:
                probabilities = softmax(out_of_fold * scale)
                loss = -np.mean(np.log(probabilities[np.arange(len(truth)), truth] + 1e-12))
                results = judge(probabilities, labels)
                top = sum(r[0] for r in results) / len(results)
                counted = sum(r[1] for r in results) / len(results)
                print(f"min count {min_count}, C {c:5}, scale {scale}: log loss {loss:.3f}, top-1 {top:.3f}, "
                      f"counted {counted:.3f}", file=sys.stderr)
                if best is None or loss < best[0]:
                    best = (loss, min_count, c, scale)
    return best[1:]


def rounded(values, scale):
    # Two decimals score the same in cross-validation as three and keep the file smaller.
    return [round(float(v) * scale, 2) for v in values]


def export(vectorizer, model, scale):
    order = [list(model.classes_).index(name) for name in CLASSES]
    # Softmax ignores a shift shared by all classes: centre each feature's weights.
    weights = model.coef_[order].T
    weights = weights - weights.mean(axis=1, keepdims=True)
    bias = model.intercept_[order] - model.intercept_.mean()
    features, symbols = {}, {}
    for name, row in sorted(zip(vectorizer.get_feature_names_out(), weights)):
        values = rounded(row, scale)
        if max(abs(v) for v in values) < 0.005:
            continue
        (symbols if name in SYMBOLS else features)[name] = values
    # Every symbol and group member counts towards the length of a text, known weights or not.
    for symbol in SYMBOLS:
        symbols.setdefault(symbol, [0.0] * len(CLASSES))
    return {
        "format": "penmoor.text-mood-linear",
        "version": 1,
        "comment": "Multinomial logistic regression trained on the mood corpus by tools/mood-model/"
                   "train_mood_model.py. Features: words, '~word' for a word within negationWindow words after "
                   "a negator (a clause break or clause word ends it), 'word word' pairs within a clause, and "
                   "symbols counted anywhere. Logits are bias + (sum of weights of each feature occurrence) / "
                   "sqrt(number of feature occurrences, known or not); probabilities are their softmax over "
                   "the classes. Words are stemmed; a word or word pair in groups also counts as each '@group' "
                   "it belongs to ('~@group' when negated).",
        "classes": CLASSES,
        "negationWindow": NEGATION_WINDOW,
        "negators": NEGATORS,
        "clauseWords": CLAUSE_WORDS,
        "bias": rounded(bias, scale),
        "features": features,
        "symbols": symbols,
        "groups": {key: names for key, names in sorted(GROUPS.items())},
    }


def write_model(written, f):
    """The model as JSON with one feature, symbol or group member a line: compact, yet a retrained
    model still shows as a readable diff."""
    def compact(value):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    f.write("{\n")
    items = list(written.items())
    for index, (key, value) in enumerate(items):
        f.write(compact(key) + ":")
        if isinstance(value, dict):
            f.write("{\n" + ",\n".join(compact(k) + ":" + compact(v) for k, v in value.items()) + "\n}")
        else:
            f.write(compact(value))
        f.write(",\n" if index + 1 < len(items) else "\n")
    f.write("}\n")


def written_model_probabilities(model, texts):
    """Probabilities from the written model, computed as the loader computes them."""
    classes = len(model["classes"])
    rows = []
    for text in texts:
        counts, total = features(text)
        logits = np.zeros(classes)
        for key, count in counts.items():
            weights = model["features"].get(key) or model["symbols"].get(key)
            if weights:
                logits += np.array(weights) * count
        logits = np.array(model["bias"]) + logits / math.sqrt(total) if total else np.array(model["bias"])
        exp = np.exp(logits - logits.max())
        rows.append(exp / exp.sum())
    return np.array(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", help="the mood corpus (split<TAB>label<TAB>sentence)")
    parser.add_argument("output", help="where to write the model (JSON)")
    parser.add_argument("--groups", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "word_groups.txt"),
                        help="the word groups (default: word_groups.txt beside this script)")
    parser.add_argument("--c", type=float, help="regularisation strength (skips cross-validation)")
    parser.add_argument("--min-count", type=int, default=2, help="with --c: least sentences per feature")
    parser.add_argument("--scale", type=float, default=1.0, help="with --c: logit scale")
    args = parser.parse_args()

    GROUPS.update(read_groups(args.groups))
    texts, labels = read_corpus(args.corpus, "train")
    if args.c is None:
        min_count, c, scale = cross_validate(texts, labels)
    else:
        min_count, c, scale = args.min_count, args.c, args.scale
    print(f"training on {len(texts)} sentences: min count {min_count}, C {c}, scale {scale}", file=sys.stderr)
    vectorizer, model = fit(texts, labels, c, min_count)
    written = export(vectorizer, model, scale)
    with open(args.output, "w", encoding="utf-8") as f:
        write_model(written, f)
    # To compare with "mood_classifier_bench --split train", which scores the same model in C++.
    results = judge(written_model_probabilities(written, texts), labels)
    print(f"training part, scored from the written model: top-1 {sum(r[0] for r in results)} and counted "
          f"{sum(r[1] for r in results)} of {len(results)}", file=sys.stderr)


if __name__ == "__main__":
    main()
