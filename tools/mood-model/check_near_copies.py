#!/usr/bin/python3
"""Finds sentences of the mood corpus that nearly repeat another one.

A held-out sentence that is almost a training sentence makes the held-out score
mean less, so new lines are checked before they are split: two sentences count
as near copies when at least half of the words of the two together are shared
(all words, or only the words that carry content). Prints each near copy with
the sentence it repeats; with --new, only lines whose split is still "-".
Exits with 1 when there are any.
"""

import argparse
import re
import sys

SHARED = 0.5
SMALL_WORDS = set("a an the and or but of to in on at for with by from i me my we our us you your he him his "
                  "she her they them their it its is was were be been am are this that so as up out just all "
                  "then than into over about again after before when while".split())


def words(sentence):
    return set(re.findall(r"[a-z']+", sentence.lower()))


def shared(a, b):
    return len(a & b) / len(a | b) if a or b else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", help="the corpus (split<TAB>label<TAB>sentence)")
    parser.add_argument("--new", action="store_true", help="check only the lines not yet split")
    args = parser.parse_args()

    rows = []
    with open(args.corpus, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                split, label, sentence = line.rstrip("\n").split("\t")
                all_words = words(sentence)
                rows.append((split, label, sentence, all_words, all_words - SMALL_WORDS))

    found = 0
    for i, (split, label, sentence, all_words, content) in enumerate(rows):
        if args.new and split != "-":
            continue
        for other in rows[:i]:
            if shared(all_words, other[3]) >= SHARED or shared(content, other[4]) >= SHARED:
                print(f"[{split} {label}] {sentence}\n    repeats [{other[0]} {other[1]}] {other[2]}")
                found += 1
                break
    print(f"{found} near copies", file=sys.stderr)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
