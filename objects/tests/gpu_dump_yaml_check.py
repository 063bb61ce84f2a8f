"""Loads every YAML document of a dump and prints them as JSON, then whether the aliases named on the
command line (pairs of paths, "a/b=c/d") resolve to the very object of their anchor. With --count it
prints only the number of documents."""
import json
import sys

import yaml


def walk(node, path):
    for part in path.split("/"):
        node = node[int(part)] if isinstance(node, list) else node[part]
    return node


def main():
    with open(sys.argv[1], encoding="ascii") as stream:
        documents = list(yaml.safe_load_all(stream))
    if sys.argv[2:] == ["--count"]:
        print(len(documents))
        return
    print(json.dumps(documents, sort_keys=True))
    for pair in sys.argv[2:]:
        alias, anchor = pair.split("=")
        print(pair, walk(documents, alias) is walk(documents, anchor))


main()
