#!/usr/bin/python3
"""Assigns the sentences of the mood corpus to the training or the held-out part.

Every line of the corpus is "split<TAB>label<TAB>sentence". Lines whose split is
"-" are new: per label, they are shuffled with a fixed seed and one in five goes
to "heldout", the rest to "train". Lines already assigned are never moved, so
the held-out part stays the same as the corpus grows.
"""

import argparse
import random
import sys
from collections import defaultdict

SEED = 20261214
HELD_OUT_SHARE = 0.2
SPLITS = ("train", "heldout")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", help="the corpus file, rewritten in place")
    args = parser.parse_args()

    with open(args.corpus, encoding="utf-8") as f:
        lines = f.read().splitlines()

    new_by_label = defaultdict(list)
    rows = []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            rows.append(line)
            continue
        parts = line.split("\t")
        if len(parts) != 3 or parts[0] not in SPLITS + ("-",):
            sys.exit(f"{args.corpus}:{number}: expected split<TAB>label<TAB>sentence")
        if parts[0] == "-":
            new_by_label[parts[1]].append(len(rows))
        rows.append(parts)

    rng = random.Random(SEED)
    for label in sorted(new_by_label):
        indices = new_by_label[label][:]
        rng.shuffle(indices)
        held_out = round(len(indices) * HELD_OUT_SHARE)
        for position, index in enumerate(indices):
            rows[index][0] = "heldout" if position < held_out else "train"

    with open(args.corpus, "w", encoding="utf-8") as f:
        for row in rows:
            f.write((row if isinstance(row, str) else "\t".join(row)) + "\n")


if __name__ == "__main__":
    main()
